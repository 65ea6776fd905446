/*
 * Reads, checks and replaces the users file, one user a line with three fields parted by tabs.
 * readUsers judges the opened file's type, mode, owner and size before parseUsers sees its text,
 * and one bad line refuses the whole list. writeUsers puts the text of usersText into a temporary
 * file and renames it over the old one, so a reader finds either the old list or the new.
 */
#include "users/users_file.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace users {

namespace {

constexpr std::string_view heading = "# DOSEL users: name, password (scrypt), HTTP token (SHA-256); made by dosel-run --add-user";
constexpr std::size_t fileLimit = 1 << 20;

bool isHex(std::string_view text, std::size_t size) {
    return text.size() == size && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Checks only the alphabet, the length and the number of colons; passwordMatches judges the fields
// themselves. A line from hashPassword has 114 characters, well under the 200.
bool validPasswordHash(std::string_view text) {
    // scrypt:N:r:p:salt:hash, the numbers digits, salt and hash hex.
    if (!text.starts_with("scrypt:") || text.size() > 200) return false;
    int colons = 0;
    for (const char c : text) {
        if (c == ':') ++colons;
        else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    }
    return colons == 5;
}

std::string errorText() { return std::strerror(errno); }

} // namespace

bool validName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name.front() == '-') return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-'))
            return false;
    return true;
}

std::optional<std::vector<User>> parseUsers(std::string_view text, std::string& why) {
    std::vector<User> list;
    int lineNumber = 0;
    while (!text.empty()) {
        // A last line without a newline ends at the end of the text: for "b", `end` is 1 and the
        // min below removes 1 character, not 2.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        ++lineNumber;
        if (line.empty() || line.front() == '#') continue;
        const std::size_t first = line.find('\t');
        const std::size_t second = first == std::string_view::npos ? first : line.find('\t', first + 1);
        // Exactly two tabs: a third one makes the line no user's.
        const bool split = second != std::string_view::npos && line.find('\t', second + 1) == std::string_view::npos;
        User user;
        if (split) {
            user.name = line.substr(0, first);
            user.passwordHash = line.substr(first + 1, second - first - 1);
            user.tokenHash = line.substr(second + 1);
        }
        if (!split || !validName(user.name) || !validPasswordHash(user.passwordHash) || !isHex(user.tokenHash, 64)) {
            why = "line " + std::to_string(lineNumber) + " is no user's";
            return std::nullopt;
        }
        // Names must be unique, compared with upper and lower case kept apart.
        for (const User& known : list)
            if (known.name == user.name) {
                why = "line " + std::to_string(lineNumber) + " names " + user.name + " a second time";
                return std::nullopt;
            }
        list.push_back(std::move(user));
    }
    return list;
}

// The heading starts with '#', so parseUsers skips it. Fields are written as they are: a tab or
// newline in one would make the file unreadable to parseUsers.
std::string usersText(const std::vector<User>& list) {
    std::string text(heading);
    text += '\n';
    for (const User& user : list) text += user.name + '\t' + user.passwordHash + '\t' + user.tokenHash + '\n';
    return text;
}

std::optional<std::vector<User>> readUsers(const std::string& directory, std::string& why) {
    const std::string path = directory + "/" + usersFile;
    // O_NONBLOCK keeps the open from waiting on a FIFO, and O_NOFOLLOW refuses a symbolic link as
    // the last part of the path. The checks below use fstat on this descriptor, so they judge the
    // very file that is read.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::vector<User>{};
        why = "cannot read " + path + ": " + errorText();
        return std::nullopt;
    }
    struct stat info {};
    std::string text;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        why = path + " is not a regular file";
    } else if ((info.st_mode & 077) != 0 || info.st_uid != geteuid()) {
        why = path + " may be read or changed by others: make it yours with mode 0600";
    } else if (info.st_size > static_cast<off_t>(fileLimit)) {
        why = path + " is too large to be a users file";
    } else {
        text.resize(static_cast<std::size_t>(info.st_size));
        if (read(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            why = "cannot read " + path + ": " + errorText();
    }
    close(fd);
    // `why` must come in empty, since any text in it counts as a failure here.
    if (!why.empty()) return std::nullopt;
    std::optional<std::vector<User>> list = parseUsers(text, why);
    if (!list) why = path + ": " + why;
    return list;
}

bool writeUsers(const std::string& directory, const std::vector<User>& list, std::string& why) {
    const std::string path = directory + "/" + usersFile;
    std::array<unsigned char, 6> random{};
    if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
        why = "no random numbers for a temporary name";
        return false;
    }
    // The temporary file lies in the same directory because rename cannot cross file systems.
    std::string temporary = path + ".";
    for (const unsigned char byte : random) temporary += static_cast<char>('a' + byte % 26);
    // O_EXCL fails on a name that exists, so no other file is overwritten, and the mode is 0600
    // from the start.
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = "cannot write " + temporary + ": " + errorText();
        return false;
    }
    const std::string text = usersText(list);
    // The data must be on disk before the rename, or a crash could leave the new name with
    // incomplete content.
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    if (!written) why = "cannot write " + temporary + ": " + errorText();
    close(fd);
    if (written && rename(temporary.c_str(), path.c_str()) != 0) {
        why = "cannot replace " + path + ": " + errorText();
    } else if (written) {
        // Syncing the directory makes the rename itself last through a crash. Its result is not
        // reported, as the new file is already in place.
        if (const int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
            fsync(dir);
            close(dir);
        }
        return true;
    }
    // Reached only when the write or the rename failed; the old users file is still untouched.
    unlink(temporary.c_str());
    return false;
}

} // namespace users
