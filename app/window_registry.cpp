#include "app/window_registry.h"

#include "app/live_windows.h"
#include "app/window_notices.h"
#include "core/communication_cycle.h"

WindowRegistry windowRegistry;

namespace {

// With the registry, so every program that has windows hears the notices of
// the layers below from the start of the process.
const bool windowsListen = (listenToNotices(showNotice), setLiveView({showLiveState, forgetLiveWindows, liveWindowsShowRunTime}), true);

} // namespace
