// What one repetition of the method will take and move, row by row, from the
// table and the calibration alone, and which rows the pump would refuse or
// run outside its limits; shown before a run and while it goes on.
#pragma once

#include <array>
#include <string>

#include "events/cycle_wake.h"
#include "method/method_table.h"
#include "pump/pump_calibration.h"

// Why a row is flagged; Ok when it runs as written.
enum class RowCheck { Ok, NotRunnable, NoSteps, CountTooLarge, FlowBelowMinimum, FlowAboveMaximum };

struct RowPrediction {
    double seconds = 0.0;       // from the row's start to the next row's
    double volumeUl = 0.0;      // + dispensed, - aspirated; backlash compensation left out
    bool waitsForEvent = false; // its start waits for the operator: not counted in time
    RowCheck check = RowCheck::Ok;
};

struct MethodPrediction {
    std::array<RowPrediction, methodRowCount> rows{};
    int rowCount = 0;
    double seconds = 0.0; // one repetition, rows gated on an event counted without the wait for it
    double dispensedUl = 0.0;
    double aspiratedUl = 0.0;
    int eventRows = 0;
    int flaggedRows = 0;
};

// One pass of the communication cycle as it runs: its sleep and the pass.
inline constexpr double predictedPassSeconds = passPeriodSeconds;

// `deviceSpeed` > 1 when the pump moves faster than its calibration says (a
// sped-up simulator). Backlash follows `lastMoveForward` from the first row on.
// While the method is edited, its rows run up to the last one with an action.
MethodPrediction predictMethod(const MethodTable& table, const PumpCalibration& figures,
                               bool backlashEnabled, double backlashUl, int lastMoveForward,
                               double deviceSpeed = 1.0);

// The rows of the table that form the method: stepCount, or while editing
// (all 99 rows open) up to the last row with an action.
int rowsInUse(const MethodTable& table);

// The operator's line for a flagged row ("flow above the pump's 10000.02 uL/min").
std::string rowCheckText(RowCheck check, const PumpCalibration& figures);
// A line "Row 3: ..." for each flagged row, joined by CR LF; empty when none is.
std::string flaggedRowsText(const MethodPrediction& prediction, const PumpCalibration& figures);
