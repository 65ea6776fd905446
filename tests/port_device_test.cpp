#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include "platform/port/port.h"
#include "sim/pty.h"
#include "support/pty_ports.h"

namespace {

using Clock = std::chrono::steady_clock;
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
        if (handle != port::nullHandle) port::close(handle);
    }
    std::string readAll() {
        std::string got;
        char c = 0;
        while (port::readByte(handle, c)) got.push_back(c);
        return got;
    }
    static double cpuSeconds() {
        rusage use{};
        getrusage(RUSAGE_THREAD, &use);
        return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
               static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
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
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_NE(line.c_cflag & CSTOPB, 0u);
    EXPECT_NE(line.c_cflag & CLOCAL, 0u);
    EXPECT_NE(line.c_cflag & CREAD, 0u);
    EXPECT_EQ(line.c_cflag & (PARENB | HUPCL | CRTSCTS), 0u);
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(line.c_iflag & (IGNBRK | IGNPAR), static_cast<tcflag_t>(IGNBRK | IGNPAR));
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_cc[VMIN], 0);
    EXPECT_EQ(line.c_cc[VTIME], 0);
}

TEST_F(PortDevice, BytesGoBothWaysUnchangedAndNulBytesAreDropped) {
    port::applyLine(handle, 9600);
    const std::string line = "MR=-51200\r\n\x7f\xff~|";
    ASSERT_TRUE(port::write(handle, line.data(), line.size()));
    EXPECT_EQ(readFar(far, 50), line);

    writeFar(far, std::string("a\0b\r\0\0\n>", 8));
    EXPECT_EQ(readAll(), "ab\r\n>");
}

TEST_F(PortDevice, WhatArrivedBeforeTheLineWasAppliedIsDiscarded) {
    writeFar(far, "stale\r");
    usleep(20000);
    port::applyLine(handle, 9600);
    writeFar(far, "fresh\r");
    EXPECT_EQ(readAll(), "fresh\r");
}

TEST_F(PortDevice, AnEmptyReadReturnsAfterAboutAMillisecond) {
    port::applyLine(handle, 9600);
    char c = 0;
    const auto before = Clock::now();
    constexpr int reads = 20;
    for (int i = 0; i < reads; ++i) EXPECT_FALSE(port::readByte(handle, c));
    const double each = std::chrono::duration<double, std::milli>(Clock::now() - before).count() / reads;
    EXPECT_GE(each, port::readDeadlineUs / 1000.0) << "it waits out its deadline";
    EXPECT_LT(each, 5.0);
}

TEST_F(PortDevice, AHungUpDeviceGivesNoByteWithoutSpinning) {
    port::applyLine(handle, 9600);
    far.close();
    char c = 0;
    const double cpuBefore = cpuSeconds();
    const auto before = Clock::now();
    int bytes = 0;
    while (Clock::now() - before < std::chrono::milliseconds(200)) bytes += port::readByte(handle, c) ? 1 : 0;
    EXPECT_EQ(bytes, 0);
    // Sleeping out each deadline keeps the thread far below one busy core.
    EXPECT_LT(cpuSeconds() - cpuBefore, 0.05);
    EXPECT_FALSE(port::write(handle, "x\r", 2));
}

TEST_F(PortDevice, ASecondOpenerIsRefusedUntilTheFirstCloses) {
    EXPECT_EQ(port::openExclusive(far.slavePath().c_str()), port::nullHandle);
    EXPECT_EQ(errno, EBUSY);
    ASSERT_TRUE(port::close(handle));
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
        errno = 0;
        EXPECT_EQ(port::openExclusive(c.path.c_str()), port::nullHandle) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
    }
}

} // namespace
