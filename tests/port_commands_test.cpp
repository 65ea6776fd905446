// dosel --list-ports and --link-port, on a fake system tree and a scratch
// start directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/port_commands.h"
#include "sim/pty.h"
#include "support/fake_system.h"
#include "support/pty_ports.h"
#include "support/scratch_directory.h"

namespace {

// What `run` printed to a stream.
template <typename Run>
std::string printed(Run run) {
    // The stream allocates the buffer, and text and size are final only after fclose. The result
    // is copied before free releases it.
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&text, &size);
    run(stream);
    std::fclose(stream);
    std::string result(text, size);
    std::free(text);
    return result;
}

// The three links give one port that opens and two that fail for different reasons. They are made
// out of order but listed by COM number, and the return value is 0 even though two ports cannot be
// opened.
TEST(PortCommands, ListPortsTellsWhichMayBeOpenedAndWhy) {
    fake_system::Tree tree;
    ScratchDirectory scratch;
    pty_test::PortsDirectory ports;
    sim::Pty pty;
    ASSERT_TRUE(pty.open());
    ports.link(49, pty.slavePath());
    ScratchDirectory::writeFile(scratch.dir() / "plain", "x");
    ports.link(50, (scratch.dir() / "plain").string());
    ports.link(4, tree.byId("usb-Gone_Adapter_0001-if00-port0"));
    // Cuts the five characters of "/dev/", so "/dev/pts/3" is expected as "pts/3".
    const std::string pts = pty.slavePath().substr(5);
    EXPECT_EQ(printed([](std::FILE* out) { EXPECT_EQ(listPorts(out), 0); }),
              "COM4 (usb-Gone_Adapter_0001-if00-port0)  may open: no (usb-Gone_Adapter_0001-if00-port0: no such device)\n"
              "COM49 (" + pts + ")  may open: yes\n"
              "COM50 (plain)  may open: no (plain: not a terminal)\n");
}

// With neither devices nor links, the list is replaced by a hint on what to do.
TEST(PortCommands, ListPortsWithoutAnyDevice) {
    fake_system::Tree tree;
    pty_test::PortsDirectory ports;
    EXPECT_EQ(printed([](std::FILE* out) { listPorts(out); }),
              "No serial device found: plug in an adapter, or link a device with --link-port.\n");
}

TEST(PortCommands, LinkPortMakesOrReplacesTheLinkAndRefusesTheRest) {
    ScratchDirectory scratch; // current: links go to ./ports
    sim::Pty first;
    sim::Pty second;
    ASSERT_TRUE(first.open());
    ASSERT_TRUE(second.open());
    std::string err;
    EXPECT_EQ(printed([&](std::FILE* out) { EXPECT_EQ(linkPort("COM3", first.slavePath().c_str(), out, stderr), 0); }),
              "ports/COM3 -> " + first.slavePath() + "\n");
    EXPECT_EQ(std::filesystem::read_symlink("ports/COM3"), first.slavePath());
    // The output was checked above; printed is used here only to capture it.
    printed([&](std::FILE* out) { EXPECT_EQ(linkPort("COM3", second.slavePath().c_str(), out, stderr), 0); });
    EXPECT_EQ(std::filesystem::read_symlink("ports/COM3"), second.slavePath()) << "the old link is replaced";

    // A regular file in the link's place must survive: replacing is meant for links only.
    ScratchDirectory::writeFile("ports/COM7", "not a link");
    // The cases cover a number past COM50, a name that is no COM port, a missing device, a
    // relative path and an occupied name. A relative target in a symbolic link would be resolved
    // from the ports directory, not from where the command was run.
    struct Case {
        const char* name;
        std::string device;
        const char* error;
    } const cases[] = {
        {"COM51", first.slavePath(), "dosel: COM51 is no port; the ports are COM1 to COM50\n"},
        {"ttyUSB0", first.slavePath(), "dosel: ttyUSB0 is no port; the ports are COM1 to COM50\n"},
        {"COM5", "/dev/ttyUSB-none", "dosel: /dev/ttyUSB-none: No such file or directory\n"},
        {"COM5", "relative", "dosel: relative: not an absolute path\n"},
        {"COM7", first.slavePath(), "dosel: ports/COM7 exists and is no link; remove it first\n"},
    };
    for (const Case& c : cases) {
        // Here the captured stream is the one for errors, so the text must match the message
        // exactly, and each refusal returns 1.
        EXPECT_EQ(printed([&](std::FILE* errors) { EXPECT_EQ(linkPort(c.name, c.device.c_str(), stdout, errors), 1); }),
                  c.error);
    }
    // Both COM5 cases were refused for their device, and neither may leave a link behind.
    EXPECT_FALSE(std::filesystem::exists("ports/COM5"));
    EXPECT_EQ(ScratchDirectory::readFile("ports/COM7"), "not a link");
}

} // namespace
