// printf-style text into a fixed buffer, cut to fit: names and paths from the
// system can be of any length, and a cut one is still worth showing.
#pragma once

#include <array>
#include <cstddef>

namespace port {

// False when the text was cut.
[[gnu::format(printf, 3, 4)]] bool formatText(char* to, std::size_t size, const char* format, ...);

template <std::size_t N, typename... Args>
bool formatText(std::array<char, N>& to, const char* format, Args... args) {
    return formatText(to.data(), N, format, args...);
}

} // namespace port
