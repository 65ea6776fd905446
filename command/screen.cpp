#include "command/screen.h"

#include <atomic>

namespace cmd {

namespace {

Screen noScreen;
// Read by any thread (a stop, the remote lock).
std::atomic<Screen*> registered{&noScreen};

} // namespace

void setScreen(Screen& screen) { registered.store(&screen); }

Screen& currentScreen() { return *registered.load(); }

} // namespace cmd
