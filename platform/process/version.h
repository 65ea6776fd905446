// The version of this build, from the project's CMake version.
#pragma once

inline constexpr const char* doselVersion = DOSEL_VERSION;
