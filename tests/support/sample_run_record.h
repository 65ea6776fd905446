// A run record of four events, written by the record's own formatter: a move
// of 2.5 uL at 60 uL/min whose end came at 3.177 s.
#pragma once

#include <string>

#include "record/run_record_format.h"

inline std::string sampleRunRecordText() {
    RunHeader header{{"program", {"DOSEL", "1.0"}}, {"method_row", {"1", "Dispense", "2.5000", "60", "0", "false"}}};
    std::string text = runRecordHeaderText(header);
    RunRecordState state;
    RunEvent event{};
    event.kind = RunEventKind::RunStarted;
    event.wallUs = 1'798'000'000'000'000;
    event.monoUs = 1'000'000;
    text += runRecordLine(event, state);
    event.kind = RunEventKind::RowStarted;
    event.row = 0;
    event.step.kind = StepKind::Dispense;
    event.step.volumeUl = 2.5;
    event.step.flowUlPerSec = 1.0;
    event.monoUs += 1'000;
    text += runRecordLine(event, state);
    event.kind = RunEventKind::MoveIssued;
    event.volumeUl = 2.5;
    text += runRecordLine(event, state);
    event.kind = RunEventKind::MotionEnded;
    event.monoUs = 4'177'000;
    event.device = RunDevice::Pump;
    text += runRecordLine(event, state);
    return text;
}
