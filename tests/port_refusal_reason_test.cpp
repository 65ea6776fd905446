// The second line of a refused port: which device and why, from the real
// open of the device: missing, not a terminal, held by another opener, and
// refused to a user who is not in the device's group.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <string>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/port/device_info.h"
#include "platform/port/port.h"
#include "platform/port/refusal.h"
#include "sim/pty.h"
#include "support/scratch_directory.h"

namespace {

// Opens `path` as the port layer does and explains the refusal.
std::string refusalOf(const std::string& path) {
    const port::Handle handle = port::openExclusive(path.c_str());
    if (handle != port::nullHandle) {
        port::close(handle);
        return "opened";
    }
    port::RefusalText why{};
    port::explainRefusal(path.c_str(), errno, why);
    return why.data();
}

std::string ownName() {
    const std::string name = ScratchDirectory::readFile("/proc/self/comm");
    return name.substr(0, name.find('\n'));
}

TEST(PortRefusalReason, MissingNotATerminalAndHeld) {
    ScratchDirectory scratch;
    ScratchDirectory::writeFile(scratch.dir() / "plain", "x");
    sim::Pty pty;
    ASSERT_TRUE(pty.open());
    const port::Handle holder = port::openExclusive(pty.slavePath().c_str());
    ASSERT_NE(holder, port::nullHandle);

    EXPECT_EQ(refusalOf("/dev/ttyUSB-none"), "ttyUSB-none: no such device");
    EXPECT_EQ(refusalOf((scratch.dir() / "plain").string()), "plain: not a terminal");
    EXPECT_EQ(refusalOf(pty.slavePath()), pty.slavePath().substr(5) + ": held by another program: " + ownName() +
                                              " (pid " + std::to_string(getpid()) + ")");
    port::close(holder);
    EXPECT_EQ(refusalOf(pty.slavePath()), "opened");
}

// The refusal as an operator outside the device's group meets it: root opens
// anything, so the open is tried by a child that is user nobody (uid and gid
// 65534) with no other groups; another user tries it as itself. A system
// root, when given, is the child's only.
std::string refusalAsOrdinaryUser(const std::string& path, const std::string& systemRoot = "") {
    std::array<int, 2> pipeEnds{};
    if (pipe(pipeEnds.data()) != 0) return "(no pipe)";
    const pid_t child = fork();
    if (child < 0) return "(no child)";
    if (child == 0) {
        close(pipeEnds[0]);
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        if (!systemRoot.empty()) port::setSystemRoot(systemRoot.c_str());
        const std::string text = refusalOf(path);
        (void)!write(pipeEnds[1], text.data(), text.size());
        _exit(0);
    }
    close(pipeEnds[1]);
    std::string text;
    char chunk[512];
    for (ssize_t got; (got = read(pipeEnds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "(the child could not become nobody)";
    return text;
}

std::string ordinaryUserName() {
    const passwd* user = getpwuid(geteuid() == 0 ? 65534 : geteuid());
    return user != nullptr ? user->pw_name : "(no name)";
}

// The device belongs to a group the user is not in, as /dev/ttyUSB0 belongs to
// dialout: the reason names the group and the command that adds the user.
TEST(PortRefusalReason, PermissionDeniedNamesTheGroupAndTheFix) {
    sim::Pty pty;
    ASSERT_TRUE(pty.open());
    const std::string path = pty.slavePath();
    // Only the group may use it: the owner (this user, unless root) is refused too.
    ASSERT_EQ(chmod(path.c_str(), 0060), 0);
    struct stat node {};
    ASSERT_EQ(stat(path.c_str(), &node), 0);
    const group* owner = getgrgid(node.st_gid);
    ASSERT_NE(owner, nullptr);
    const std::string groupName = owner->gr_name;

    EXPECT_EQ(refusalAsOrdinaryUser(path), path.substr(5) + ": permission denied; you are not in the group " + groupName +
                                               ": sudo adduser " + ordinaryUserName() + " " + groupName +
                                               ", then log in again");
}

// A folder on the way to the device is closed to the user: joining the
// device's group would not help, so the reason names the folder, and the
// device keeps its name below /dev though the user cannot look it up.
TEST(PortRefusalReason, PermissionDeniedNamesTheClosedFolder) {
    ScratchDirectory scratch;
    const std::filesystem::path device = scratch.dir() / "dev" / "pts" / "7";
    std::filesystem::create_directories(device.parent_path());
    ScratchDirectory::writeFile(device, "");
    ASSERT_EQ(chmod(scratch.dir().c_str(), 0), 0);
    const std::string text = refusalAsOrdinaryUser(device.string(), scratch.dir().string());
    ASSERT_EQ(chmod(scratch.dir().c_str(), 0700), 0);

    EXPECT_EQ(text, "pts/7: permission denied; you may not enter the folder " + scratch.dir().string());
}

} // namespace
