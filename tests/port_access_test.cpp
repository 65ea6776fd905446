/*
 * Checks the way from a port index to an open device: the fixed name and baud tables, the path and
 * display text of an index, and then opening, writing, probing and closing. Indices count from 0
 * while the links in the ports directory count from 1, so index 8 is COM9. The fixture links COM1
 * and COM50 to two pseudo-terminals, and what the port functions write is read back at the far
 * ends. Probing also depends on the global core.pump, so the fixture clears that after each test.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "core/core.h"
#include "platform/port/device_path.h"
#include "serial/channel.h"
#include "serial/port_access.h"
#include "sim/pty.h"
#include "support/pty_ports.h"

namespace {

TEST(PortNames, FiftyNamesInFixedFields) {
    EXPECT_STREQ(portNames[0].data(), "COM1");
    EXPECT_STREQ(portNames[9].data(), "COM10");
    EXPECT_STREQ(portNames[49].data(), "COM50");
    EXPECT_EQ(baudRates[deviceBaudIndex], 9600);
    EXPECT_EQ(baudRates[14], 256000);
}

TEST(DevicePath, ALinkInPortsComesBeforeTheDefaultTable) {
    pty_test::PortsDirectory dir;
    dir.link(9, "/dev/serial/by-id/usb-Test_Adapter-if00-port0");
    struct Case {
        int index;
        const char* path;    // nullptr: no device
        const char* display;
    } const cases[] = {
        {0, "/dev/ttyS0", "COM1 (ttyS0)"},
        {7, "/dev/ttyS7", "COM8 (ttyS7)"},
        {8, nullptr, "COM9 (usb-Test_Adapter-if00-port0)"},
        {9, "/dev/ttyUSB1", "COM10 (ttyUSB1)"},
        {23, "/dev/ttyUSB15", "COM24 (ttyUSB15)"},
        {24, "/dev/ttyACM0", "COM25 (ttyACM0)"},
        {39, "/dev/ttyACM15", "COM40 (ttyACM15)"},
        {40, nullptr, "COM41"},
        {49, nullptr, "COM50"},
    };
    for (const Case& c : cases) {
        port::DevicePath path{};
        std::array<char, port::displayNameSize> name{};
        port::displayName(c.index, name);
        EXPECT_STREQ(name.data(), c.display);
        // COM9 has no path in the table, so it must be caught here before the nullptr branch
        // expects failure. The result is the link's own path, not its target; without the link,
        // index 8 would fall in the ttyUSB range.
        if (c.index == 8) {
            ASSERT_TRUE(port::devicePath(c.index, path));
            EXPECT_EQ(std::string(path.data()), dir.entryPath(9).string());
        } else if (c.path != nullptr) {
            ASSERT_TRUE(port::devicePath(c.index, path)) << c.index;
            EXPECT_STREQ(path.data(), c.path);
        } else {
            EXPECT_FALSE(port::devicePath(c.index, path)) << c.index;
        }
    }
}

class PortAccess : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(first.open());
        ASSERT_TRUE(last.open());
        dir.link(1, first.slavePath());
        dir.link(50, last.slavePath());
    }
    void TearDown() override {
        // The core is global: a handle left here would make a later probe take the port for our
        // own.
        core.pump.handle = port::nullHandle;
        core.pump.portIndex = -1;
    }
    pty_test::PortsDirectory dir;
    sim::Pty first;
    sim::Pty last;
};

TEST_F(PortAccess, OutOfRangeIndexOrBaudOpensNothing) {
    // Index 50 is one past COM50 and baud 15 one past the last rate at 14; the others are just
    // below 0.
    struct Case {
        int index;
        int baud;
    } const cases[] = {{50, 6}, {-1, 6}, {0, 15}, {0, -1}};
    for (const Case& c : cases) {
        // Cleared first, because a successful call need not reset errno and an old value would
        // look like a new failure.
        errno = 0;
        EXPECT_EQ(openPort(c.index, c.baud), port::nullHandle);
        EXPECT_EQ(errno, 0) << "a system call was made for " << c.index << "/" << c.baud;
    }
    // COM1 was not touched: it still opens.
    const port::Handle h = openPort(0, deviceBaudIndex);
    EXPECT_NE(h, port::nullHandle);
    EXPECT_EQ(closePort(h), port::nullHandle);
}

TEST_F(PortAccess, FirstAndLastIndexOpenTheirOwnDevices) {
    const port::Handle com1 = openPort(0, deviceBaudIndex);
    const port::Handle com50 = openPort(49, deviceBaudIndex);
    ASSERT_NE(com1, port::nullHandle);
    ASSERT_NE(com50, port::nullHandle);
    EXPECT_TRUE(writeByte(com1, 13));
    EXPECT_EQ(pty_test::readFar(first, 30), "\r");
    EXPECT_TRUE(writeLine(com50, "cp\r", 3));
    EXPECT_EQ(pty_test::readFar(last, 30), "cp\r");
    EXPECT_EQ(closePort(com1), port::nullHandle);
    EXPECT_EQ(closePort(com50), port::nullHandle);
    EXPECT_EQ(closePort(port::nullHandle), port::nullHandle);
    EXPECT_FALSE(writeByte(port::nullHandle, 13));
}

TEST_F(PortAccess, ProbingKnowsOurOwnPortsAndLeavesFreeOnesClosed) {
    EXPECT_TRUE(probePort(0));
    const port::Handle held = openPort(0, deviceBaudIndex);
    ASSERT_NE(held, port::nullHandle);
    // Held, but not by a channel: as if another program had it.
    EXPECT_FALSE(probePort(0));
    EXPECT_EQ(openPort(0, deviceBaudIndex), port::nullHandle);
    // Index and handle together mark COM1 as the pump channel's, so the probe succeeds although a
    // second open was just refused.
    core.pump.portIndex = 0;
    core.pump.handle = held;
    EXPECT_TRUE(probePort(0));
    closePort(held);

    // Probing a free port leaves it closed.
    EXPECT_TRUE(probePort(49));
    const port::Handle again = openPort(49, deviceBaudIndex);
    EXPECT_NE(again, port::nullHandle);
    closePort(again);
    EXPECT_FALSE(probePort(45)); // no device at all
}

} // namespace
