/*
 * Checks the port layer against a real pseudo-terminal. The fixture opens a sim::Pty and then its
 * slave path through port::openExclusive, so each fixture test holds one open handle while it
 * plays the device at the far end. Bytes sent with writeFar come back through port::readWaiting,
 * and bytes given to port::write are collected with readFar. port::applyLine has to come before
 * the bytes a test checks, because it also throws away what was already waiting. The last test
 * uses no terminal and looks only at refused opens and their errno.
 */
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include "platform/port/port.h"
#include "sim/pty.h"
#include "support/pty_ports.h"

namespace {

using pty_test::readFar;
using pty_test::writeFar;

class PortDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(far.open());
        handle = port::openExclusive(far.slavePath().c_str());
        ASSERT_NE(handle, port::nullHandle);
    }
    void TearDown() override {
        // TearDown also runs when an assertion in SetUp failed, so the handle may still be null
        // here.
        if (handle != port::nullHandle) port::close(handle);
    }
    // What arrives until nothing more comes for 50 ms.
    std::string readAll() {
        std::string got;
        std::array<char, 8> chunk{};
        for (;;) {
            // Only a quiet poll ends the loop; a read that gives no byte does not. The far end
            // must stay open, because poll reports a hang-up at once, every time.
            pollfd wanted{handle, POLLIN, 0};
            if (poll(&wanted, 1, 50) <= 0) return got;
            got.append(chunk.data(), port::readWaiting(handle, chunk.data(), chunk.size()));
        }
    }
    // Times this thread gave up the processor of its own accord: a read that
    // waits for input does.
    static long voluntarySwitches() {
        rusage use{};
        getrusage(RUSAGE_THREAD, &use);
        return use.ru_nvcsw;
    }
    sim::Pty far;
    port::Handle handle = port::nullHandle;
};

TEST_F(PortDevice, AppliesTheRawLineAtNineThousandSixHundredBaudEightNTwo) {
    ASSERT_TRUE(port::applyLine(handle, 9600));
    termios line{};
    ASSERT_EQ(tcgetattr(handle, &line), 0);
    EXPECT_EQ(cfgetispeed(&line), B9600);
    EXPECT_EQ(cfgetospeed(&line), B9600);
    // CSIZE is a field of several bits, so the masked value is compared whole; a test for non-zero
    // would also accept CS6 or CS7.
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_NE(line.c_cflag & CSTOPB, 0u);
    EXPECT_NE(line.c_cflag & CLOCAL, 0u);
    EXPECT_NE(line.c_cflag & CREAD, 0u);
    EXPECT_EQ(line.c_cflag & (PARENB | HUPCL | CRTSCTS), 0u);
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(line.c_iflag & (IGNBRK | IGNPAR), static_cast<tcflag_t>(IGNBRK | IGNPAR));
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    // With VMIN and VTIME both 0 a read returns at once with whatever is there, which the tests of
    // empty reads depend on.
    EXPECT_EQ(line.c_cc[VMIN], 0);
    EXPECT_EQ(line.c_cc[VTIME], 0);
}

TEST_F(PortDevice, BytesGoBothWaysUnchangedAndNulBytesAreDropped) {
    port::applyLine(handle, 9600);
    // Holds bytes that a terminal in its usual mode would alter or act on; with OPOST set, for
    // example, \n would leave as \r\n.
    const std::string line = "MR=-51200\r\n\x7f\xff~|";
    ASSERT_TRUE(port::write(handle, line.data(), line.size()));
    EXPECT_EQ(readFar(far, 50), line);

    // The length is given because a plain literal would end at its first NUL. Of the 8 bytes three
    // are NUL, so five remain.
    writeFar(far, std::string("a\0b\r\0\0\n>", 8));
    EXPECT_EQ(readAll(), "ab\r\n>");
}

TEST_F(PortDevice, WhatArrivedBeforeTheLineWasAppliedIsDiscarded) {
    writeFar(far, "stale\r");
    // Gives the stale bytes time to reach the input queue; arriving after applyLine they would be
    // read as fresh.
    usleep(20000);
    port::applyLine(handle, 9600);
    writeFar(far, "fresh\r");
    EXPECT_EQ(readAll(), "fresh\r");
}

TEST_F(PortDevice, AReadTakesWhatIsWaitingUpToItsSizeAndNeverWaits) {
    port::applyLine(handle, 9600);
    std::array<char, 16> buffer{};
    const long switchesBefore = voluntarySwitches();
    for (int i = 0; i < 50; ++i) EXPECT_EQ(port::readWaiting(handle, buffer.data(), buffer.size()), 0u);
    EXPECT_EQ(voluntarySwitches() - switchesBefore, 0) << "an empty read returns without sleeping";

    // 21 bytes with the \r: the first read fills the 16-byte buffer and the second takes the
    // remaining 5.
    writeFar(far, "0123456789abcdefghij\r");
    pollfd wanted{handle, POLLIN, 0};
    ASSERT_EQ(poll(&wanted, 1, 1000), 1);
    usleep(20000); // the rest of the line arrives
    ASSERT_EQ(port::readWaiting(handle, buffer.data(), buffer.size()), 16u);
    EXPECT_EQ(std::string(buffer.data(), 16), "0123456789abcdef");
    ASSERT_EQ(port::readWaiting(handle, buffer.data(), buffer.size()), 5u);
    EXPECT_EQ(std::string(buffer.data(), 5), "ghij\r");
}

TEST_F(PortDevice, AHungUpDeviceGivesNoByteAndRefusesWrites) {
    port::applyLine(handle, 9600);
    // To readWaiting a hang-up looks just like an empty line, zero bytes; only the failed write
    // tells them apart.
    far.close();
    std::array<char, 16> buffer{};
    const long switchesBefore = voluntarySwitches();
    for (int i = 0; i < 50; ++i) EXPECT_EQ(port::readWaiting(handle, buffer.data(), buffer.size()), 0u);
    EXPECT_EQ(voluntarySwitches() - switchesBefore, 0);
    EXPECT_FALSE(port::write(handle, "x\r", 2));
}

TEST_F(PortDevice, ASecondOpenerIsRefusedUntilTheFirstCloses) {
    EXPECT_EQ(port::openExclusive(far.slavePath().c_str()), port::nullHandle);
    EXPECT_EQ(errno, EBUSY);
    ASSERT_TRUE(port::close(handle));
    // The new handle replaces the closed one, so TearDown closes the right one, or none if this
    // open is refused.
    handle = port::openExclusive(far.slavePath().c_str());
    EXPECT_NE(handle, port::nullHandle);
}

TEST(PortOpen, RefusesWhatIsNotAnOpenableTerminal) {
    pty_test::PortsDirectory dir;
    const std::string regularFile = (dir.dir() / "plain").string();
    close(open(regularFile.c_str(), O_CREAT | O_WRONLY, 0644));
    struct Case {
        std::string path;
        int error;
    } const cases[] = {
        {regularFile, ENOTTY},
        {(dir.dir() / "missing").string(), ENOENT},
        {dir.dir().string(), EISDIR},
    };
    for (const Case& c : cases) {
        // Cleared so that an error left by the previous case cannot pass for this one.
        errno = 0;
        EXPECT_EQ(port::openExclusive(c.path.c_str()), port::nullHandle) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
    }
}

} // namespace
