// The progress line of a method run: row i of n, the repetition, the time
// since Run and the time still to come as the method's prediction gives it,
// all as the runner's position says (run_position.h).
#pragma once

#include <string>

#include "method/method_prediction.h"

// The first row (from 1) of the method table that waits for Event; 0 when none.
int firstEventRow();
// How an operator gives the Event with these means ("type event and Enter",
// the network call on `listening`); empty when nothing can give it.
std::string howToGiveEvent(bool fromInput, const std::string& listening);

class RunProgress {
  public:
    // `repetitions` 0: the method repeats until stopped.
    explicit RunProgress(int repetitions);
    // The line now; with `times` false without the running times, so it
    // changes only when the row does. Empty before the first row.
    std::string line(bool times);

  private:
    int repetitions_;
    MethodPrediction prediction_;
};
