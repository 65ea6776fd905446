// The port commands of the command line: the table of ports and linking one.
#pragma once

#include <cstdio>

// Prints one line for every port with a device: its Setup list text and
// whether this user may open it now ("may open: yes", or "no" and why). 0.
int listPorts(std::FILE* out);

// Makes ports/COMn in the current directory a link to `device` (an absolute
// path; a link in its place is replaced). 0, or 1 with the reason on `err`
// when the name is no port, the device is missing or something else is there.
int linkPort(const char* name, const char* device, std::FILE* out, std::FILE* err);
