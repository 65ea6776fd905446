// Finding a running copy: the first copy listens, a later one is told it is
// not alone and the first raises its window; a socket left by a killed copy
// does not keep a new copy from starting.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include "platform/qt/single_instance.h"
#include "qt/driving.h"

namespace {

QString uniqueKey(const char* what) {
    return QStringLiteral("dosel-test-%1-%2").arg(QLatin1String(what)).arg(QCoreApplication::applicationPid());
}

TEST(SingleInstance, LaterCopyFindsTheFirstWhichComesToTheFront) {
    const QString key = uniqueKey("running");
    int raised = 0;
    EXPECT_FALSE(ui::qt::activateRunningCopy(key, [&raised] { ++raised; }));
    EXPECT_TRUE(ui::qt::activateRunningCopy(key, [] { ADD_FAILURE() << "the later copy does not listen"; }));
    EXPECT_TRUE(driving::waitFor([&] { return raised == 1; }));
}

TEST(SingleInstance, SocketLeftByAKilledCopyIsCleared) {
    const QString key = uniqueKey("stale");
    // A bound socket nobody listens on: what a killed copy leaves behind.
    const QByteArray path = QDir::temp().filePath(key + QLatin1Char('-') + QString::number(getuid())).toLocal8Bit();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);

    EXPECT_FALSE(ui::qt::activateRunningCopy(key, [] {}));
    EXPECT_TRUE(ui::qt::activateRunningCopy(key, [] {})) << "the new copy listens in its place";
}

} // namespace
