/*
 * Formats with vsnprintf and compares the length it wanted with the buffer: 7 characters fit in 8
 * bytes, 8 are cut to leave room for the closing null.
 */
#include "platform/port/bounded_text.h"

#include <cstdarg>
#include <cstdio>

namespace port {

bool formatText(char* to, std::size_t size, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(to, size, format, args);
    va_end(args);
    return length >= 0 && static_cast<std::size_t>(length) < size;
}

} // namespace port
