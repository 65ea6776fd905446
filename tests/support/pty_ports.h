// Pseudo-terminals standing in for serial devices: the far (device) side that a
// test writes and reads, and a start directory whose ports/COMn links point at
// them.
#pragma once

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/process/start_directory.h"
#include "sim/pty.h"

namespace pty_test {

// Everything the device side receives within `ms` after the last byte.
inline std::string readFar(const sim::Pty& pty, int ms) {
    std::string bytes;
    for (;;) {
        pollfd wanted{pty.master(), POLLIN, 0};
        if (poll(&wanted, 1, ms) <= 0 || (wanted.revents & POLLIN) == 0) return bytes;
        char chunk[512];
        const ssize_t got = read(pty.master(), chunk, sizeof chunk);
        if (got <= 0) return bytes;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
}

inline void writeFar(const sim::Pty& pty, std::string_view bytes) {
    ASSERT_EQ(write(pty.master(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// A temporary start directory with a ports/ folder, in force for the life of
// the object.
class PortsDirectory {
  public:
    PortsDirectory() {
        saved = startDirectory;
        std::array<char, 64> name{};
        std::snprintf(name.data(), name.size(), "/tmp/dosel-ports-XXXXXX");
        if (mkdtemp(name.data()) != nullptr) root = name.data();
        std::filesystem::create_directory(root / "ports");
        startDirectory.fill('\0');
        std::strncpy(startDirectory.data(), root.c_str(), startDirectory.size() - 1);
    }
    ~PortsDirectory() {
        startDirectory = saved;
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    PortsDirectory(const PortsDirectory&) = delete;
    PortsDirectory& operator=(const PortsDirectory&) = delete;

    // ports/COM<number> -> target, a new link renamed over the old one (as
    // the simulator does), so it is never the old link's inode again.
    void link(int comNumber, const std::string& target) const {
        const auto entry = entryPath(comNumber);
        const auto made = entry.string() + ".new";
        std::filesystem::remove(made);
        std::filesystem::create_symlink(target, made);
        std::filesystem::rename(made, entry);
    }
    std::filesystem::path entryPath(int comNumber) const {
        return root / "ports" / ("COM" + std::to_string(comNumber));
    }
    const std::filesystem::path& dir() const { return root; }

  private:
    std::array<char, startDirectorySize> saved{};
    std::filesystem::path root;
};

} // namespace pty_test
