// Finding a running copy: the first copy listens, a later one is told it is
// not alone and the first raises its window; a socket left by a killed copy
// does not keep a new copy from starting; nobody but the user takes part; the
// endpoint lives in a directory only the user can enter, one per display.
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include <QFile>

#include <gtest/gtest.h>

#include "platform/qt/runtime_directory.h"
#include "platform/qt/single_instance.h"
#include "qt/driving.h"
#include "support/scratch_directory.h"

namespace {

// Each test has its own scratch directory, so its endpoint cannot meet that of another test or of
// a copy in use.
QString endpointIn(const ScratchDirectory& scratch) {
    return QFile::decodeName((scratch.dir() / "dosel-offscreen").c_str());
}

// The address starts zeroed and at most one byte less than sun_path holds is copied, so the path
// always ends in a zero. A path has to fit in that length to name the right socket.
sockaddr_un addressOf(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path - 1);
    return address;
}

// Both copies live in this process. False means that no copy was found and the caller now listens;
// true means that one was found and asked to come forward. The first copy hears the request
// through its event loop, hence the wait.
TEST(SingleInstance, LaterCopyFindsTheFirstWhichComesToTheFront) {
    ScratchDirectory scratch;
    const QString endpoint = endpointIn(scratch);
    int raised = 0;
    EXPECT_FALSE(ui::qt::activateRunningCopy(endpoint, [&raised] { ++raised; }));
    EXPECT_TRUE(ui::qt::activateRunningCopy(endpoint, [] { ADD_FAILURE() << "the later copy does not listen"; }));
    EXPECT_TRUE(driving::waitFor([&] { return raised == 1; }));
}

TEST(SingleInstance, SocketLeftByAKilledCopyIsCleared) {
    ScratchDirectory scratch;
    const QString endpoint = endpointIn(scratch);
    // A bound socket nobody listens on: what a killed copy leaves behind.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address = addressOf(endpoint);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);

    // False: the leftover file is not taken for a running copy, although its name is in use.
    EXPECT_FALSE(ui::qt::activateRunningCopy(endpoint, [] {}));
    EXPECT_TRUE(ui::qt::activateRunningCopy(endpoint, [] {})) << "the new copy listens in its place";
}

// A raise request from another user (a socket reachable by mistake) is not
// followed; the user's own is.
TEST(SingleInstance, RunningCopyIgnoresAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "connecting as another user needs root";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ScratchDirectory scratch;
    const QString endpoint = endpointIn(scratch);
    int raised = 0;
    ASSERT_FALSE(ui::qt::activateRunningCopy(endpoint, [&raised] { ++raised; }));
    // Others may now pass through the directory and write to the socket, so file permissions no
    // longer stop the stranger and only the running copy's own check of the user is left to do so.
    std::filesystem::permissions(scratch.dir(), std::filesystem::perms(0711));
    std::filesystem::permissions(QFile::encodeName(endpoint).constData(), std::filesystem::perms::all);

    // Address and ids are worked out before the fork, which leaves the child little more than
    // system calls.
    const sockaddr_un address = addressOf(endpoint);
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const pid_t stranger = fork();
    if (stranger == 0) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const char request = 'R';
        // The group goes first: once the user id is given up, the process may no longer change its
        // group.
        if (::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0) _exit(1);
        // This succeeds although the parent sits in waitpid() and runs no event loop: the kernel
        // queues the connection for the listening socket until it is taken.
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) _exit(2);
        // _exit() skips the exit handlers and buffers copied from the parent. The codes tell the
        // parent which step failed: 1 changing user, 2 connecting, 3 writing.
        _exit(::write(fd, &request, 1) == 1 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(stranger, &status, 0), stranger);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 1) << "the child could not become user nobody";
    ASSERT_NE(WEXITSTATUS(status), 2) << "user nobody could not connect to " << endpoint.toStdString()
                                      << ": a folder on its way is closed to other users";
    ASSERT_EQ(WEXITSTATUS(status), 0) << "user nobody could not send its request";

    // Connections are taken in order: the stranger's came first.
    EXPECT_TRUE(ui::qt::activateRunningCopy(endpoint, [] {}));
    EXPECT_TRUE(driving::waitFor([&] { return raised >= 1; }));
    // Waiting for one raise is not enough, as a second might still be on its way; after settling,
    // 2 would mean that the stranger's request was followed too.
    driving::settle();
    EXPECT_EQ(raised, 1);
}

TEST(SingleInstance, OneEndpointPerDisplay) {
    using ui::qt::displayName;
    EXPECT_EQ(displayName("xcb", ":0", ""), displayName("xcb", ":0.1", "")) << "two screens of one display";
    EXPECT_EQ(displayName("xcb", "host.example:10.0", ""), displayName("xcb", "host.example:10", ""));
    EXPECT_NE(displayName("xcb", ":0", ""), displayName("xcb", ":1", ""));
    // The host is compared as written, so a short name and a full one count as different displays.
    EXPECT_NE(displayName("xcb", "host.example:0", ""), displayName("xcb", "host:0", ""));
    EXPECT_EQ(displayName("xcb", ":0", "wayland-1"), displayName("xcb", ":0", "wayland-2")) << "X shows on DISPLAY";
    EXPECT_NE(displayName("wayland", ":0", "wayland-1"), displayName("wayland", ":0", "wayland-2"));
    // An empty Wayland name stands for "wayland-0", "wayland-egl" counts as Wayland, and DISPLAY
    // plays no part.
    EXPECT_EQ(displayName("wayland", ":0", ""), displayName("wayland-egl", ":1", "wayland-0")) << "the default";
    EXPECT_NE(displayName("wayland", ":0", "wayland-0"), displayName("xcb", ":0", "wayland-0"));
}

TEST(RuntimeDirectory, OnlyADirectoryOfThisUserThatNobodyElseMayEnter) {
    ScratchDirectory scratch;
    const std::filesystem::path own = scratch.dir() / "own";
    const std::filesystem::path open = scratch.dir() / "open";
    const std::filesystem::path link = scratch.dir() / "link";
    const std::filesystem::path temporary = scratch.dir() / "tmp";
    for (const auto& d : {own, open, temporary}) std::filesystem::create_directory(d);
    // Set outright, because the mode of a newly created directory depends on the umask.
    std::filesystem::permissions(own, std::filesystem::perms::owner_all);
    std::filesystem::permissions(open, std::filesystem::perms(0755));
    std::filesystem::create_directory_symlink(own, link);
    // The fallback is named after the effective user id, such as "runtime-0" for root.
    const QString fallback = QFile::decodeName((temporary / ("runtime-" + std::to_string(geteuid()))).c_str());
    const QString tmp = QFile::decodeName(temporary.c_str());

    EXPECT_EQ(ui::qt::privateRuntimeDirectory(own.c_str(), tmp), QFile::decodeName(own.c_str()));
    // In turn: not set, not absolute, open to others (0755), a link even though its target would
    // do, and not there. The first case has to create the fallback, the later ones find it in
    // place.
    for (const char* refused : {"", "relative", open.c_str(), link.c_str(), "/nonexistent"})
        EXPECT_EQ(ui::qt::privateRuntimeDirectory(refused, tmp), fallback) << refused;
    struct stat made {};
    // lstat() does not follow a link, so the mode checked is that of the entry itself.
    ASSERT_EQ(::lstat(QFile::encodeName(fallback).constData(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0700u);

    if (geteuid() != 0) return; // only root can plant a directory of another user
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(::chown(QFile::encodeName(fallback).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    EXPECT_TRUE(ui::qt::privateRuntimeDirectory("", tmp).isEmpty()) << "planted by another user";
    // The fallback still belongs to the other user, so with this directory refused as well there
    // is nothing left to return but an empty path.
    ASSERT_EQ(::chown(own.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    EXPECT_TRUE(ui::qt::privateRuntimeDirectory(own.c_str(), tmp).isEmpty());
}

} // namespace
