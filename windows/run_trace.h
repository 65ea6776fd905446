// What the Run view plots: the pump's flow and the volume it moved, and the
// valve's position, looked at about twenty times a second. Bounded: when the
// trace is full, every other sample goes and looks come half as often, so a
// run of any length keeps its whole picture.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "record/xlsx_workbook.h"

struct RunSample {
    double seconds = 0.0;      // since the trace began
    double volumeUl = 0.0;     // dispensed minus aspirated since then
    double flowUlPerMin = 0.0; // + dispensing, - aspirating
    int valvePosition = 0;     // 0 while unknown
};

class RunTrace {
  public:
    static constexpr std::size_t capacity = 4096;

    RunTrace();
    // Empties the trace; time counts from `nowSeconds`.
    void restart(double nowSeconds);
    // One look: the pump's flow at this moment (µL/s, signed), the volume it
    // has moved since the trace began and the valve's position.
    void look(double nowSeconds, double signedFlowUlPerSec, double volumeUl, int valvePosition);

    std::span<const RunSample> samples() const { return samples_; }
    double volumeUl() const { return samples_.empty() ? 0.0 : samples_.back().volumeUl; }
    // seconds,volume_ul,flow_ul_per_min,valve_position with a line of column names.
    std::string csvText() const;
    // The same as a workbook's sheet of numbers.
    XlsxSheet sheet() const;

  private:
    std::vector<RunSample> samples_;
    double startSeconds_ = 0.0;
    int keepEvery_ = 1;
    int skipped_ = 0;
};
