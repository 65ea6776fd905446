/*
 * Defines the one registry, with every handle null at start.
 */
#include "app/window_registry.h"

WindowRegistry windowRegistry;
