// Reads a file whole, for the readers of setup.txt and method files. Only a
// regular file is read: a FIFO, a device or a link to one would block the
// user-interface thread or never end.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// The file's bytes in buffer; nothing when the file cannot be opened, is not a
// regular file, or holds more bytes than buffer. A read error ends the text
// like the end of the file.
std::optional<std::string_view> readRegularFile(const char* path, std::span<char> buffer);

// Why readRegularFile gave nothing for `path` with a buffer of `limitBytes`:
// the system's text ("No such file or directory"), "not a regular file",
// `tooLargeText`, or "cannot be read".
std::string whyNotRead(const char* path, std::size_t limitBytes, const char* tooLargeText);
