// Replaces a file as a whole: the text goes to a freshly made temporary file
// of a unique name in the same folder, which is renamed over the old one only
// when everything was written and synced, so a crash or power loss leaves the
// old file or the new one, never a part. Whatever the target was (a link, a
// FIFO), it becomes a regular file; no other file is opened or replaced.
#pragma once

#include <array>
#include <string_view>

class FileReplacement {
  public:
    explicit FileReplacement(const char* path);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Appends text; a failure is remembered and makes commit fail.
    void write(std::string_view text);
    // Puts the new file in place. False, with the old file untouched, when
    // the temporary file could not be created or written, or the rename failed.
    bool commit();
    // The errno of the first failure; 0 while none.
    int error() const { return firstError; }

  private:
    void fail();
    std::array<char, 4096> target{};
    std::array<char, 4096> temporary{};
    int fd = -1;
    bool failed = false;
    int firstError = 0;
};
