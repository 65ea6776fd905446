// POSIX serial devices behind the port index 0..49 ("COM1".."COM50").
#pragma once

#include <string>
#include <string_view>

namespace port {

// A file descriptor; -1 when no port is open.
using Handle = int;
inline constexpr Handle nullHandle = -1;

} // namespace port
