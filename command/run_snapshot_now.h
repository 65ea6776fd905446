// The program as a run begins, for its record (UI thread): the shared words
// only; the method file and the ports' devices are left for the recorder.
#pragma once

#include "record/run_snapshot.h"

[[nodiscard]] RunSnapshot runSnapshotNow();
