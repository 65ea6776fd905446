// Finding a running copy of the program. The first copy of a user on a display
// listens on a local socket in the user's private runtime directory; a later
// copy connects, asks it to come to the front and is told to end. Each side
// deals only with a peer of its own user.
#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

namespace ui::qt {

// Which desktop a copy shows its windows on: the X display without its screen
// number, or the Wayland display; any other platform counts as one desktop.
QString displayName(const QString& platform, const QByteArray& xDisplay, const QByteArray& waylandDisplay);

// The socket of `program`'s copies of this user on this copy's display, or
// empty when the user has no private runtime directory. Needs a
// QGuiApplication.
QString runningCopyEndpoint(const QString& program);

// True when another copy of this user listens on `endpoint` (it has been asked
// to raise its main window). Otherwise this copy becomes the one that listens
// and calls `raise` (by default: bring the layer's main window to the front)
// whenever a later copy starts. An empty endpoint: this copy runs alone and
// cannot be found. Needs a QCoreApplication.
bool activateRunningCopy(const QString& endpoint, std::function<void()> raise = {});

} // namespace ui::qt
