// Finding a running copy of the program. The first copy listens on a local
// socket named after `key`; a later copy connects, asks it to come to the
// front and is told to end.
#pragma once

#include <functional>

#include <QString>

namespace ui::qt {

// True when another copy of this user runs (it has been asked to raise its
// main window). Otherwise this copy becomes the one that listens and calls
// `raise` (by default: bring the layer's main window to the front) whenever a
// later copy starts. Needs a QCoreApplication.
bool activateRunningCopy(const QString& key, std::function<void()> raise = {});

} // namespace ui::qt
