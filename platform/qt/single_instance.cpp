#include "platform/qt/single_instance.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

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

// Another user's copy is none of ours: each user has a name of their own.
QString serverName(const QString& key) { return key + QLatin1Char('-') + QString::number(getuid()); }

bool askRunningCopy(const QString& name) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(connectTimeoutMs)) return false;
    socket.write(&raiseRequest, 1);
    socket.waitForBytesWritten(connectTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

} // namespace

bool activateRunningCopy(const QString& key, std::function<void()> raise) {
    const QString name = serverName(key);
    // Two copies started together must not both find nobody and both listen.
    QLockFile lock(QDir::temp().filePath(name + QStringLiteral(".lock")));
    lock.tryLock(lockTimeoutMs);
    if (askRunningCopy(name)) return true;

    // A copy that was killed leaves its socket behind; nobody answers on it.
    QLocalServer::removeServer(name);
    auto* server = new QLocalServer(QCoreApplication::instance());
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(name)) {
        delete server;
        return false; // this copy runs alone without being findable
    }
    if (!raise) raise = raiseMainWindow;
    QObject::connect(server, &QLocalServer::newConnection, server, [server, raise] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            raise();
        }
    });
    return false;
}

} // namespace ui::qt
