// Where a method run stands, read from the runner's own words and moments:
// the one reading that the Run view, dosel-run's progress and /api/status show.
#pragma once

#include <optional>

#include "method/method_prediction.h"

struct RunPosition {
    bool running = false;        // a method is Active
    int row = -1;                // the row started last, from 0; -1 before the first
    int repetition = 0;          // repetitions begun, 1 while the first runs
    double elapsedSeconds = 0.0; // since Run
    double rowSeconds = 0.0;     // since the current row began
    // By the prediction, when one is given: what is left of this repetition,
    // and of the whole run when its count is known (a count given with Run,
    // or once when Repeat is not ticked).
    std::optional<double> repetitionLeftSeconds;
    std::optional<double> runLeftSeconds;
};

// Any thread. `prediction` nullptr: no remaining times.
RunPosition runPosition(const MethodPrediction* prediction);

// The prediction taken when the run began (its table cannot change while it
// runs), so a caller without one of its own tells the same remaining times.
void keepRunPrediction(const MethodPrediction& prediction);
// Any thread: where the run stands, by the prediction kept at its Run.
RunPosition runPositionByItsPrediction();
