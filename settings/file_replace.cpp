/*
 * Writes the new text to a temporary file beside the target and renames it into place. The
 * constructor makes the temporary file, write may be called repeatedly, and commit syncs, closes
 * and renames. The first failure sticks: later writes do nothing and commit removes the temporary
 * file. An object destroyed without a commit removes it too.
 */
#include "settings/file_replace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <sys/random.h>
#include <unistd.h>

namespace {

constexpr std::string_view nameLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int nameAttempts = 100;

// Creates a file of a fresh name <path>.XXXXXX; never opens one that exists,
// nor follows a link planted under the name. mkstemp would do, but makes the
// file 0600: the replaced file keeps the mode a new file gets, as it always had.
int createUniqueFile(std::span<char> name, std::size_t suffixAt) {
    for (int attempt = 0; attempt < nameAttempts; ++attempt) {
        std::array<unsigned char, 6> random{};
        if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) return -1;
        for (std::size_t i = 0; i < random.size(); ++i)
            name[suffixAt + i] = nameLetters[random[i] % nameLetters.size()];
        const int fd = ::open(name.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Only a name already taken is worth another draw; any other error would meet the next
        // name as well.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

} // namespace

FileReplacement::FileReplacement(const char* path) {
    const int length = std::snprintf(target.data(), target.size(), "%s", path);
    const int tempLength = std::snprintf(temporary.data(), temporary.size(), "%s.XXXXXX", path);
    if (length <= 0 || tempLength < 0 || static_cast<std::size_t>(tempLength) >= temporary.size()) {
        errno = ENAMETOOLONG;
        fail();
        return;
    }
    // The random letters start after the dot: for "setup.txt", length 9, they fill positions 10 to
    // 15 over the X's.
    fd = createUniqueFile(temporary, static_cast<std::size_t>(length) + 1);
    if (fd < 0) fail();
}

void FileReplacement::fail() {
    if (!failed) firstError = errno != 0 ? errno : EIO;
    failed = true;
}

FileReplacement::~FileReplacement() {
    if (fd >= 0) {
        ::close(fd);
        ::unlink(temporary.data());
    }
}

void FileReplacement::write(std::string_view text) {
    // A write may take only part of the text, so the rest goes round again.
    while (!failed && !text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            fail();
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool FileReplacement::commit() {
    if (fd < 0) return false;
    if (!failed && ::fsync(fd) != 0) fail();
    // Closed even after a failure, and fd becomes -1 so that the destructor does not close it a
    // second time.
    if (::close(fd) != 0) fail();
    fd = -1;
    if (failed || ::rename(temporary.data(), target.data()) != 0) {
        // Reached with failed unset only when the rename went wrong, so errno is still the
        // rename's.
        if (!failed) fail();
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
        // "/data/setup.txt" is cut to "/data"; for "/setup.txt" the slash itself is kept, giving
        // "/" and not an empty name.
        slash[slash == folder.data() ? 1 : 0] = '\0';
    }
    const int dirFd = ::open(folder.data(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}
