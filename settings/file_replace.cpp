#include "settings/file_replace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

FileReplacement::FileReplacement(const char* path) {
    const int length = std::snprintf(target.data(), target.size(), "%s", path);
    const int tempLength = std::snprintf(temporary.data(), temporary.size(), "%s.tmp", path);
    if (length <= 0 || tempLength < 0 || static_cast<std::size_t>(tempLength) >= temporary.size()) {
        failed = true;
        return;
    }
    fd = ::open(temporary.data(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) failed = true;
}

FileReplacement::~FileReplacement() {
    if (fd >= 0) {
        ::close(fd);
        ::unlink(temporary.data());
    }
}

void FileReplacement::write(std::string_view text) {
    while (!failed && !text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed = true;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool FileReplacement::commit() {
    if (fd < 0) return false;
    if (!failed && ::fsync(fd) != 0) failed = true;
    if (::close(fd) != 0) failed = true;
    fd = -1;
    if (failed || ::rename(temporary.data(), target.data()) != 0) {
        ::unlink(temporary.data());
        return false;
    }
    // Make the rename itself durable.
    std::array<char, 4096> folder{};
    std::memcpy(folder.data(), target.data(), folder.size() - 1);
    char* slash = std::strrchr(folder.data(), '/');
    if (slash == nullptr) {
        folder[0] = '.';
        folder[1] = '\0';
    } else {
        slash[slash == folder.data() ? 1 : 0] = '\0';
    }
    const int dirFd = ::open(folder.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}
