// The description block of a run record: the program, the method and the
// settings in force when the run began.
#pragma once

#include <cstdint>

#include "record/run_record_format.h"

// Gathers the description at this moment (UI thread).
RunHeader currentRunHeader(std::int64_t wallUs);

// SHA-256 of a regular file as 64 hex digits; empty when it cannot be read.
std::string fileSha256(const char* path);
