// The program binary as an operator starts it (offscreen): one copy at a
// time, SIGTERM closing it the normal way, the settings written at exit.
#include <chrono>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/scratch_directory.h"

namespace {

using namespace std::chrono_literals;

pid_t startProgram(const std::filesystem::path& startDirectory) {
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(startDirectory.c_str()) != 0) _exit(127);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(DOSEL_BINARY, DOSEL_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

// The exit code, or -1 when the process did not end in time (it is then killed).
int exitCodeWithin(pid_t child, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(20ms);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

bool stillRunning(pid_t child) { return waitpid(child, nullptr, WNOHANG) == 0; }

TEST(ProgramBinary, OneCopyAtATimeAndSigtermClosesItNormally) {
    ScratchDirectory scratch;
    const pid_t first = startProgram(scratch.dir());
    std::this_thread::sleep_for(1500ms);
    if (!stillRunning(first)) GTEST_SKIP() << "another copy of the program runs for this user";

    ScratchDirectory elsewhere;
    const pid_t second = startProgram(elsewhere.dir());
    EXPECT_EQ(exitCodeWithin(second, 10s), 0);
    EXPECT_FALSE(std::filesystem::exists(elsewhere.dir() / "setup.txt")) << "the second copy touches no file";
    EXPECT_TRUE(stillRunning(first));
    EXPECT_FALSE(std::filesystem::exists(scratch.dir() / "setup.txt")) << "written at exit only";

    kill(first, SIGTERM);
    EXPECT_EQ(exitCodeWithin(first, 10s), 0);
    EXPECT_EQ(ScratchDirectory::readFile(scratch.dir() / "setup.txt"),
              "com_pump=-1\r\ncom_valve=-1\r\ngearbox=0\r\npump=0\r\npump_ul_0=4.0090\r\npump_ul_1=100.5500\r\n"
              "pump_ul_2=628.4360\r\npump_ul_3=750.0460\r\nenable_pump_ul=0\r\nbl_enable=0\r\nbl_value=1.00000000\r\n");

    // Again, now with a start-up box up that waits for an OK nobody gives
    // (COM45 has no device). One test, so no other copy runs meanwhile.
    ScratchDirectory::writeFile(scratch.dir() / "setup.txt", "com_pump=44\r\n");
    const pid_t program = startProgram(scratch.dir());
    std::this_thread::sleep_for(1500ms);
    if (!stillRunning(program)) GTEST_SKIP() << "another copy of the program runs for this user";
    kill(program, SIGTERM);
    EXPECT_EQ(exitCodeWithin(program, 10s), 0);
    EXPECT_EQ(ScratchDirectory::readFile(scratch.dir() / "setup.txt").substr(0, 13), "com_pump=-1\r\n");
}

} // namespace
