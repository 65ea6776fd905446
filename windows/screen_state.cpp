/*
 * Defines the one ScreenState object that the windows share.
 */
#include "windows/screen_state.h"

ScreenState screen;
