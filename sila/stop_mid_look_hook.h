// For tests of the server's stop: with DOSEL_SILA_STOP_MID_LOOK=1 in its
// environment, the process sends itself SIGTERM as the device watch begins
// its first look, and holds that look until the server's stop asks the watch
// to end, so the stop meets the watch in the middle of a look. Without the
// variable nothing is installed.
#pragma once

namespace sila {

void installStopMidLookHook();

} // namespace sila
