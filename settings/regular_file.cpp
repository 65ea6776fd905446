/*
 * Reads a regular file into the caller's buffer and, in a separate call, explains why that gave
 * nothing. The returned view points into the buffer, so it lasts only as long as the buffer does.
 */
#include "settings/regular_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opening without O_NONBLOCK waits for a writer on a FIFO.
int openRegularFile(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    // The type is checked on the open descriptor, not the path, so the file checked is the file
    // read. Blocking mode is then restored for the reads.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::optional<std::string_view> readRegularFile(const char* path, std::span<char> buffer) {
    const int fd = openRegularFile(path);
    if (fd < 0) return std::nullopt;
    std::size_t used = 0;
    bool fits = true;
    while (true) {
        // One byte past the buffer tells a file that fits from one that does not.
        char past = 0;
        // With a 4-byte buffer, a 4-byte file fills it and the next read returns 0, so it fits; a
        // fifth byte lands in past and the file is refused.
        const bool full = used == buffer.size();
        const ssize_t n = full ? ::read(fd, &past, 1) : ::read(fd, buffer.data() + used, buffer.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (full) {
            fits = false;
            break;
        }
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (!fits) return std::nullopt;
    return std::string_view(buffer.data(), used);
}

std::string whyNotRead(const char* path, std::size_t limitBytes, const char* tooLargeText) {
    struct stat info {};
    if (::stat(path, &info) != 0) return std::strerror(errno);
    if (!S_ISREG(info.st_mode)) return "not a regular file";
    if (static_cast<std::size_t>(info.st_size) > limitBytes) return tooLargeText;
    // Opened only to learn the system's reason for a refusal, such as missing permission.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return "cannot be read";
}
