// dosel and dosel-sim from a shell: --help and --version print and end, a
// wrong option says so with exit code 2, and --user-dir makes the per-user
// start directory with the manual reachable in it.
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/scratch_directory.h"

namespace {

struct Result {
    int exitCode = -1;
    std::string output; // stdout, then stderr
};

// Runs `command` (a binary and its arguments, no quoting needed) with HOME and
// XDG_DATA_HOME in `scratch` and no display.
Result run(const ScratchDirectory& scratch, const std::string& command) {
    const std::string line = "env -u DISPLAY -u WAYLAND_DISPLAY HOME=" + scratch.dir().string() +
                             " XDG_DATA_HOME=" + (scratch.dir() / "data").string() + " " + command + " 2>" +
                             (scratch.dir() / "stderr.txt").string();
    Result result;
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) return result;
    char chunk[512];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) result.output.append(chunk, got);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output += ScratchDirectory::readFile(scratch.dir() / "stderr.txt");
    return result;
}

const std::string dosel = DOSEL_BINARY;
const std::string doselSim = DOSEL_SIM_BINARY;

TEST(CommandLine, HelpVersionAndAWrongOption) {
    ScratchDirectory scratch;
    struct Case {
        std::string command;
        int exitCode;
        std::string begins;
    } const cases[] = {
        {dosel + " --version", 0, "dosel 1.0 (DOSEL Version 20170426a)\n"},
        {dosel + " --help", 0, "Usage: dosel [--dir DIR | --user-dir]\n"},
        {dosel + " -h", 0, "Usage: dosel [--dir DIR | --user-dir]\n"},
        {dosel + " --frobnicate", 2, "dosel: unknown option --frobnicate\nTry 'dosel --help'.\n"},
        {dosel + " --dir", 2, "dosel: --dir needs a directory\n"},
        {dosel + " --dir /nonexistent/folder --list-ports", 1,
         "dosel: cannot use the start directory /nonexistent/folder: No such file or directory\n"},
        {doselSim + " --version", 0, "dosel-sim 1.0\n"},
        {doselSim + " --help", 0, "usage: dosel-sim [--dir DIR | --user-dir]"},
        {doselSim + " --frobnicate", 2, "dosel-sim: unknown option or missing value: --frobnicate\n"},
    };
    for (const Case& c : cases) {
        const Result r = run(scratch, c.command);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.command;
        EXPECT_EQ(r.output.substr(0, c.begins.size()), c.begins) << c.command << "\n" << r.output;
    }
}

TEST(CommandLine, UserDirectoryIsMadeWithTheManualAndUsed) {
    ScratchDirectory scratch;
    const std::filesystem::path home = scratch.dir() / "data" / "dosel";
    const Result listed = run(scratch, dosel + " --user-dir --link-port COM3 /dev/null");
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_EQ(listed.output, "ports/COM3 -> /dev/null\n");
    EXPECT_EQ(std::filesystem::read_symlink(home / "ports" / "COM3"), "/dev/null");
    // The manual of this build tree, as an installed program links its own.
    ASSERT_TRUE(std::filesystem::is_symlink(home / "help" / "pxhelp.pdf"));
    EXPECT_EQ(std::filesystem::read_symlink(home / "help" / "pxhelp.pdf"),
              std::filesystem::canonical(std::filesystem::path(dosel).parent_path() / "help" / "pxhelp.pdf"));

    // A link to a manual that is gone is made anew; one of the operator's own
    // is left alone.
    std::filesystem::remove(home / "help" / "pxhelp.pdf");
    std::filesystem::create_symlink("/usr/share/dosel/gone.pdf", home / "help" / "pxhelp.pdf");
    EXPECT_EQ(run(scratch, dosel + " --user-dir --list-ports").exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(home / "help" / "pxhelp.pdf"));
    std::filesystem::remove(home / "help" / "pxhelp.pdf");
    ScratchDirectory::writeFile(home / "help" / "pxhelp.pdf", "own copy");
    EXPECT_EQ(run(scratch, dosel + " --user-dir --list-ports").exitCode, 0);
    EXPECT_EQ(ScratchDirectory::readFile(home / "help" / "pxhelp.pdf"), "own copy");
}

} // namespace
