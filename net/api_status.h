// The status the network interface reports, read from the shared words of the
// two threads without waiting for either.
#pragma once

#include <string>

// JSON: lamp, moving, initialising, the method's mode, row, repetition and
// end, the windows open, the ports and the last error.
std::string apiStatusJson();
