/*
 * Holds two atomic integer flags shared across the program, both starting at 0.
 */
#include "method/method_window.h"

std::atomic<int> methodModified{0};
std::atomic<int> closeAfterSave{0};
