// The description block of a run record: the program, the method and the
// settings in force when the run began.
#pragma once

#include <cstdint>

#include "record/run_record_format.h"

// Gathers the description at this moment (UI thread): the shared words only,
// so it takes no lock and reads no file. The method's hash and the ports'
// devices are left for completeRunHeader.
RunHeader currentRunHeader(std::int64_t wallUs);
// The recorder's thread, before the header is written: the method file's
// SHA-256 and the device behind each port.
void completeRunHeader(RunHeader& header);

// SHA-256 of a regular file as 64 hex digits; empty when it cannot be read.
std::string fileSha256(const char* path);
