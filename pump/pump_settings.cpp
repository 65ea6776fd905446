/*
 * Holds the one settings object, starting from its header's default values.
 */
#include "pump/pump_settings.h"

PumpSettings pumpSettings;
