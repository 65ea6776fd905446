#include "bench/wire_tap.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/ui/ui.h"

namespace bench {

namespace {

// Advances past partial writes until the chunk is out. A full descriptor is waited for in slices
// of 10 ms, so a raised stopping flag is noticed soon even when the reader has stalled; other
// errors abandon the rest of the chunk.
void writeAll(int fd, const char* data, std::size_t size, const std::atomic<bool>& stopping) {
    std::size_t sent = 0;
    while (sent < size && !stopping) {
        const ssize_t put = write(fd, data + sent, size - sent);
        if (put > 0) sent += static_cast<std::size_t>(put);
        else if (put < 0 && errno == EINTR) continue;
        else if (put < 0 && errno == EAGAIN) {
            pollfd wanted{fd, POLLOUT, 0};
            poll(&wanted, 1, 10);
        } else
            return;
    }
}

// Whether a write towards `fd` would find room now.
bool roomTowards(int fd) {
    pollfd wanted{fd, POLLOUT, 0};
    return poll(&wanted, 1, 0) == 1 && (wanted.revents & POLLOUT) != 0;
}

} // namespace

bool WireTap::start(const std::string& devicePath) {
    if (!programSide_.open()) return false;
    // O_NOCTTY keeps the device from becoming the controlling terminal; O_NONBLOCK makes a full
    // line return EAGAIN, which writeAll relies on.
    deviceFd_ = open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (deviceFd_ < 0) return false;
    termios line{};
    if (tcgetattr(deviceFd_, &line) == 0) {
        cfmakeraw(&line);
        tcsetattr(deviceFd_, TCSANOW, &line);
    }
    chunks_.reserve(1 << 16);
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void WireTap::stop() {
    stopping_ = true;
    // The thread uses both descriptors, so it must end before they close. The joinable test lets
    // the destructor call stop again, or without a start.
    if (thread_.joinable()) thread_.join();
    if (deviceFd_ >= 0) close(deviceFd_);
    deviceFd_ = -1;
    programSide_.close();
}

void WireTap::run() {
    const int programFd = programSide_.master();
    while (!stopping_) {
        std::array<pollfd, 2> wanted{pollfd{programFd, POLLIN, 0}, pollfd{deviceFd_, POLLIN, 0}};
        if (poll(wanted.data(), wanted.size(), 5) <= 0) continue;
        bool held = false;
        for (std::size_t side = 0; side < wanted.size(); ++side) {
            if ((wanted[side].revents & POLLIN) == 0) continue;
            // A device that floods the line is held back while the program's
            // side is full, as a line of its own would be, so the program's
            // lines towards it are never held up behind the flood.
            if (side == 1 && !roomTowards(programFd)) {
                held = true;
                continue;
            }
            char chunk[512];
            const ssize_t got = read(wanted[side].fd, chunk, sizeof chunk);
            if (got <= 0) continue;
            const auto now = Clock::now();
            const bool fromProgram = side == 0;
            writeAll(fromProgram ? deviceFd_ : programFd, chunk, static_cast<std::size_t>(got), stopping_);
            {
                std::lock_guard guard(lock_);
                chunks_.push_back({now, fromProgram, std::string(chunk, static_cast<std::size_t>(got))});
            }
            // A benchmark waiting on the UI thread for what the wire carried looks again.
            ui::wakeWaitingUiThread();
        }
        // A hung-up side with nothing to read must not spin.
        if (held || ((wanted[0].revents | wanted[1].revents) & (POLLHUP | POLLERR)) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::vector<WireChunk> WireTap::chunks() const {
    std::lock_guard guard(lock_);
    return chunks_;
}

std::vector<WireLine> WireTap::programLines() const {
    std::vector<WireLine> lines;
    std::string partial;
    // partial outlives a chunk: "AB" followed by "C\r" gives one line "ABC" with the second
    // chunk's time. A tail without a carriage return is left out.
    for (const WireChunk& chunk : chunks()) {
        if (!chunk.fromProgram) continue;
        for (char c : chunk.bytes) {
            if (c == '\r') {
                lines.push_back({chunk.at, partial});
                partial.clear();
            } else {
                partial.push_back(c);
            }
        }
    }
    return lines;
}

void WireTap::clear() {
    std::lock_guard guard(lock_);
    chunks_.clear();
}

} // namespace bench
