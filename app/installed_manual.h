// Where the operator's manual of this binary is: share/dosel/help/pxhelp.pdf
// beside an installed binary's bin/, or help/pxhelp.pdf beside one in its
// build tree.
#pragma once

#include <array>

inline constexpr int installedManualPathSize = 4096;
using InstalledManualPath = std::array<char, installedManualPathSize>;

// False when neither exists.
bool installedManual(InstalledManualPath& path);
