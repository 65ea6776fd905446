// The program binary as an operator starts it: one copy per user and display,
// SIGTERM at any moment of its life closing it the normal way (a pump on the
// line sent its stop line), the settings written at exit. Every copy runs in an instance scope of its own.
#include <pwd.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "qt/program_process.h"
#include "sim/pump_controller.h"

namespace {

using namespace std::chrono_literals;
using program::InstanceScope;
using program::ProgramProcess;

// Generous: several builds and test runs share the machine.
constexpr auto startLimit = 30s;
constexpr auto endLimit = 20s;

const std::string defaultSettings =
    "com_pump=-1\r\ncom_valve=-1\r\ngearbox=0\r\npump=0\r\npump_ul_0=4.0090\r\npump_ul_1=100.5500\r\n"
    "pump_ul_2=628.4360\r\npump_ul_3=750.0460\r\nenable_pump_ul=0\r\nbl_enable=0\r\nbl_value=1.00000000\r\n";

TEST(ProgramBinary, OneCopyAtATimeAndSigtermClosesItNormally) {
    InstanceScope scope;
    ProgramProcess first(program::launchIn(scope, "first.txt"));
    ASSERT_FALSE(first.endpointIn(scope.runtimeDirectory(), startLimit).empty())
        << "the first copy listens in its runtime directory";

    program::Launch elsewhere = program::launchIn(scope, "second.txt");
    elsewhere.startDirectory = scope.file("elsewhere");
    std::filesystem::create_directory(elsewhere.startDirectory);
    ProgramProcess second(elsewhere);
    EXPECT_EQ(second.exitCodeWithin(startLimit), 0);
    EXPECT_EQ(second.errorOutput(), "DOSEL already runs on this display: its window was brought to the front.\n");
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.startDirectory)) << "the second copy touches no file";
    EXPECT_TRUE(first.running());
    EXPECT_FALSE(std::filesystem::exists(scope.startDirectory() / "setup.txt")) << "written at exit only";

    first.terminate();
    EXPECT_EQ(first.exitCodeWithin(endLimit), 0);
    EXPECT_EQ(ScratchDirectory::readFile(scope.startDirectory() / "setup.txt"), defaultSettings);
}

// SIGTERM a given time after the program has blocked it (so from its first
// instructions on), with a start-up box that nobody answers or without one.
struct EarlyTermination {
    std::chrono::milliseconds after;
    const char* settings;
};

// COM45 has no device: its box waits for an OK that nobody gives.
constexpr const char* plain = "gearbox=1\r\n";
constexpr const char* withBox = "com_pump=44\r\ngearbox=1\r\n";

class SigtermDuringStartUp : public testing::TestWithParam<EarlyTermination> {};

TEST_P(SigtermDuringStartUp, ClosesItNormallyAndWritesTheSettingsItRead) {
    InstanceScope scope;
    ScratchDirectory::writeFile(scope.startDirectory() / "setup.txt", GetParam().settings);
    ProgramProcess copy(program::launchIn(scope));
    const auto deadline = std::chrono::steady_clock::now() + startLimit;
    while (!copy.blocksTermination() && copy.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(copy.blocksTermination());
    std::this_thread::sleep_for(GetParam().after);
    copy.terminate();
    EXPECT_EQ(copy.exitCodeWithin(endLimit), 0);
    const std::string written = ScratchDirectory::readFile(scope.startDirectory() / "setup.txt");
    EXPECT_NE(written.find("\r\ngearbox=1\r\n"), std::string::npos) << written;
    // The port that could not be opened is still the configured one.
    if (GetParam().settings == withBox) {
        EXPECT_EQ(written.substr(0, 13), "com_pump=44\r\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Delays, SigtermDuringStartUp,
                         testing::Values(EarlyTermination{0ms, plain}, EarlyTermination{10ms, plain},
                                         EarlyTermination{30ms, plain}, EarlyTermination{60ms, plain},
                                         EarlyTermination{150ms, plain}, EarlyTermination{400ms, plain},
                                         EarlyTermination{0ms, withBox}, EarlyTermination{30ms, withBox},
                                         EarlyTermination{1500ms, withBox}),
                         [](const testing::TestParamInfo<EarlyTermination>& row) {
                             return std::to_string(row.param.after.count()) + "ms" +
                                    (row.param.settings == withBox ? "WithBox" : "");
                         });

TEST(ProgramBinary, CopiesOnTwoDisplaysRunSideBySide) {
    program::VirtualDisplay one;
    program::VirtualDisplay two;
    ASSERT_FALSE(one.name().empty()) << "Xvfb did not start";
    ASSERT_FALSE(two.name().empty()) << "Xvfb did not start";
    InstanceScope scope;
    auto onDisplay = [&scope](const std::string& display, const char* errorFile) {
        program::Launch launch = program::launchIn(scope, errorFile);
        launch.platform = "xcb";
        launch.xDisplay = display;
        return launch;
    };
    ProgramProcess first(onDisplay(one.name(), "first.txt"));
    const auto firstEndpoint = first.endpointIn(scope.runtimeDirectory(), startLimit);
    ASSERT_FALSE(firstEndpoint.empty());
    ProgramProcess second(onDisplay(two.name(), "second.txt"));
    const auto secondEndpoint = second.endpointIn(scope.runtimeDirectory(), startLimit);
    ASSERT_FALSE(secondEndpoint.empty()) << "a copy on another display does not hide this one";
    EXPECT_NE(firstEndpoint, secondEndpoint);

    // Screen 0 of the first display is that display.
    ProgramProcess third(onDisplay(one.name() + ".0", "third.txt"));
    EXPECT_EQ(third.exitCodeWithin(startLimit), 0);
    EXPECT_NE(third.errorOutput().find("brought to the front"), std::string::npos) << third.errorOutput();

    for (ProgramProcess* copy : {&first, &second}) {
        EXPECT_TRUE(copy->running());
        copy->terminate();
        EXPECT_EQ(copy->exitCodeWithin(endLimit), 0);
    }
}

// Another user listening where this user's copy would be (a runtime directory
// reached by someone else) is not a running copy: the program starts anyway.
TEST(ProgramBinary, AnotherUsersListenerIsNoRunningCopy) {
    if (geteuid() != 0) GTEST_SKIP() << "listening as another user needs root";
    InstanceScope scope;
    std::filesystem::path endpoint;
    {
        ProgramProcess alone(program::launchIn(scope));
        endpoint = alone.endpointIn(scope.runtimeDirectory(), startLimit);
        ASSERT_FALSE(endpoint.empty());
        alone.terminate();
        ASSERT_EQ(alone.exitCodeWithin(endLimit), 0);
    }
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_NE(nobody->pw_uid, geteuid()) << "run as a user other than nobody";
    std::filesystem::remove(endpoint);
    program::ForeignListener foreign(endpoint, *nobody);
    ASSERT_TRUE(foreign.listens());
    ASSERT_EQ(ProgramProcess::listenerOf(endpoint), foreign.pid());

    ProgramProcess copy(program::launchIn(scope));
    EXPECT_EQ(copy.endpointIn(scope.runtimeDirectory(), startLimit), endpoint)
        << "the program listens in the other user's place";
    copy.terminate();
    EXPECT_EQ(copy.exitCodeWithin(endLimit), 0);
}

// SIGHUP (the terminal or the session gone) the same as SIGTERM.
TEST(ProgramBinary, SigtermAndSighupStopThePumpBeforeThePortCloses) {
    for (const int number : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        InstanceScope scope;
        std::filesystem::create_directory(scope.startDirectory() / "ports");
        sim::PumpController controller;
        ASSERT_TRUE(controller.start());
        ASSERT_TRUE(controller.linkAt((scope.startDirectory() / "ports" / "COM49").string()));
        ScratchDirectory::writeFile(scope.startDirectory() / "setup.txt", "com_pump=48\r\n");
        ProgramProcess copy(program::launchIn(scope));
        ASSERT_TRUE(controller.waitForLines(1, 30000)) << "the carriage return of the start";
        kill(copy.pid(), number);
        EXPECT_EQ(copy.exitCodeWithin(endLimit), 0);
        ASSERT_TRUE(controller.waitForLines(2, 5000));
        EXPECT_EQ(controller.receivedLines().back().text, "SL=0");
        EXPECT_EQ(ScratchDirectory::readFile(scope.startDirectory() / "setup.txt").substr(0, 13), "com_pump=48\r\n");
        controller.stop();
    }
}

// The libraries of the network interface come with its module, which the
// program loads only when it listens.
std::string mappedFiles(pid_t pid) {
    return ScratchDirectory::readFile(std::filesystem::path("/proc") / std::to_string(pid) / "maps");
}

TEST(ProgramBinary, MapsTheNetworkLibrariesOnlyWhenItListens) {
    const char* networkFiles[] = {"libdosel-network.so", "libcpp-httplib", "libssl", "libcrypto.so", "libbrotlienc"};
    {
        InstanceScope scope;
        ProgramProcess copy(program::launchIn(scope));
        ASSERT_FALSE(copy.endpointIn(scope.runtimeDirectory(), startLimit).empty());
        const std::string maps = mappedFiles(copy.pid());
        for (const char* file : networkFiles) EXPECT_EQ(maps.find(file), std::string::npos) << file;
        copy.terminate();
        EXPECT_EQ(copy.exitCodeWithin(endLimit), 0);
    }
    InstanceScope scope;
    ScratchDirectory::writeFile(scope.startDirectory() / "setup.txt", "api_listen=127.0.0.1:0\r\n");
    ProgramProcess copy(program::launchIn(scope));
    ASSERT_FALSE(copy.endpointIn(scope.runtimeDirectory(), startLimit).empty());
    // The listening line is written once the interface is up.
    const auto deadline = std::chrono::steady_clock::now() + startLimit;
    while (copy.errorOutput().find("listening on") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_NE(copy.errorOutput().find("dosel: listening on 127.0.0.1:"), std::string::npos) << copy.errorOutput();
    const std::string maps = mappedFiles(copy.pid());
    for (const char* file : networkFiles) EXPECT_NE(maps.find(file), std::string::npos) << file;
    copy.terminate();
    EXPECT_EQ(copy.exitCodeWithin(endLimit), 0);
}

} // namespace
