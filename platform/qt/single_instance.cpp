/*
 * Lets a second start of the program hand over to the first through a local socket.
 * runningCopyEndpoint builds the socket's path from the private directory, the program name and
 * the display; activateRunningCopy tries to reach a listener there and, when none answers, tries
 * to become the listener itself. True means another copy was reached, false that this one carries
 * on. The application object must exist first: it names the platform and owns the server, whose
 * connections arrive through the event loop.
 */
#include "platform/qt/single_instance.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QUrl>

#include "platform/qt/runtime_directory.h"
#include "platform/ui/window_table.h"

namespace ui::qt {

namespace {

constexpr int connectTimeoutMs = 1000;
constexpr int lockTimeoutMs = 5000;
constexpr char raiseRequest = 'R';

void raiseMainWindow() {
    for (ui::Handle window : ui::detail::allTopLevel())
        if (const ui::detail::WindowRecord* r = ui::detail::find(window); r && r->type == ui::detail::WindowType::Main)
            ui::bringToFront(window);
}

// The kernel supplies the peer's user id, not the peer itself. Both ends ask: the caller about the
// listener, the listener about each caller. A failed query counts as another user.
bool peerIsThisUser(const QLocalSocket& socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::geteuid();
}

// A listener of another user is nobody to end for.
bool askRunningCopy(const QString& endpoint) {
    QLocalSocket socket;
    socket.connectToServer(endpoint);
    if (!socket.waitForConnected(connectTimeoutMs) || !peerIsThisUser(socket)) return false;
    socket.write(&raiseRequest, 1);
    socket.waitForBytesWritten(connectTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

} // namespace

QString displayName(const QString& platform, const QByteArray& xDisplay, const QByteArray& waylandDisplay) {
    if (platform == QLatin1String("xcb")) {
        // ":0" and ":0.1" are two screens of one display.
        QByteArray display = xDisplay;
        const qsizetype colon = display.lastIndexOf(':');
        // Only a dot after the last colon starts a screen number: ":0.1" becomes ":0", while
        // "host.example:0" stays whole.
        if (const qsizetype dot = display.lastIndexOf('.'); colon >= 0 && dot > colon) display.truncate(dot);
        return QStringLiteral("x11-") + QString::fromUtf8(display);
    }
    // An unset variable counts as "wayland-0", so it gives the same endpoint as that name set
    // outright.
    if (platform.startsWith(QLatin1String("wayland")))
        return QStringLiteral("wayland-") +
               QString::fromUtf8(waylandDisplay.isEmpty() ? QByteArrayLiteral("wayland-0") : waylandDisplay);
    return platform;
}

QString runningCopyEndpoint(const QString& program) {
    const QString directory = privateRuntimeDirectory();
    // activateRunningCopy returns false at once for an empty endpoint.
    if (directory.isEmpty()) return {};
    const QString display =
        displayName(QGuiApplication::platformName(), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"));
    // A Wayland display may be a path: the name keeps to one file.
    return directory + QLatin1Char('/') + program + QLatin1Char('-') +
           QString::fromLatin1(QUrl::toPercentEncoding(display));
}

bool activateRunningCopy(const QString& endpoint, std::function<void()> raise) {
    if (endpoint.isEmpty()) return false;
    // Two copies started together must not both find nobody and both listen.
    QLockFile lock(endpoint + QStringLiteral(".lock"));
    // The lock object lives until the function returns, so it spans the question, the removal and
    // the listen.
    lock.tryLock(lockTimeoutMs);
    if (askRunningCopy(endpoint)) return true;

    // A copy that was killed leaves its socket behind; nobody answers on it.
    QLocalServer::removeServer(endpoint);
    auto* server = new QLocalServer(QCoreApplication::instance());
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(endpoint)) {
        delete server;
        return false; // this copy runs alone without being findable
    }
    if (!raise) raise = raiseMainWindow;
    // With the server as context, the connection ends when the server does.
    QObject::connect(server, &QLocalServer::newConnection, server, [server, raise] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // The connection itself is the request: raise() runs without waiting for data.
            if (peerIsThisUser(*socket)) raise();
            else socket->disconnectFromServer();
        }
    });
    return false;
}

} // namespace ui::qt
