// Where the operator's manual of this binary is: share/dosel/help/pxhelp.pdf
// beside an installed binary's bin/, or help/pxhelp.pdf beside one in its
// build tree.
#pragma once

#include <array>

inline constexpr int installedManualPathSize = 4096;
using InstalledManualPath = std::array<char, installedManualPathSize>;

// False when neither exists.
bool installedManual(InstalledManualPath& path);

// Into a start directory the program made: help/pxhelp.pdf, linked to the
// installed manual unless a manual is there already (the operator's own copy,
// or a link); a link to one that is gone (a removed installation) is made
// anew. True without a link when none is installed (Help then says so); false
// with errno set when the link cannot be made.
bool linkInstalledManual();
