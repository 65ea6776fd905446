/*
 * Defines the one shared Core; static initialisers in other files may run before its constructor.
 */
#include "core/core.h"

Core core;
