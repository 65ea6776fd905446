// The run record's writer killed mid-run: in the directory given, begins a run
// record and reports rows and wire lines into it through the program's own
// recorder, as fast as it can, until it is killed. Writes one byte to standard
// output once the first lines are in the file, so the killer knows.
#include <unistd.h>

#include "command/run_snapshot_now.h"
#include "method/method_table.h"
#include "platform/process/start_directory.h"
#include "record/run_events.h"
#include "record/run_recorder.h"

int main(int argc, char** argv) {
    if (argc != 2 || chdir(argv[1]) != 0) return 2;
    captureStartDirectory();
    runRecording.runRecordTraffic.store(1);
    startRunRecorder();
    beginRunRecord(runSnapshotNow());
    StepRecord step;
    step.kind = StepKind::Dispense;
    step.volumeUl = 10.0;
    step.flowUlPerSec = 10.0;
    for (unsigned long round = 0;; ++round) {
        recordRowStarted(static_cast<int>(round % 3), step);
        recordMoveIssued(10.0);
        recordWireLine(RunDevice::Pump, true, "VM=24320", 8);
        recordWireLine(RunDevice::Pump, false, "a \"quoted\", line", 17);
        recordRunEvent(RunEventKind::MotionEnded, RunDevice::Pump);
        if (round == 0) {
            flushRunRecorder();
            if (write(1, "r", 1) != 1) return 3;
        }
        if (round % 64 == 0) usleep(100);
    }
}
