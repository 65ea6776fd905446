// The description block of a run record: the program, the method and the
// settings in force when the run began.
#pragma once

#include <string>

#include "record/run_record_format.h"
#include "record/run_snapshot.h"

// The recorder's thread, before the header is written: the description from
// the snapshot taken as the run began, with the method file's SHA-256 and the
// device behind each port found now.
RunHeader runRecordHeader(const RunSnapshot& snapshot);

// SHA-256 of a regular file as 64 hex digits; empty when it cannot be read.
std::string fileSha256(const char* path);
