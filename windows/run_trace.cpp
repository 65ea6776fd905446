#include "windows/run_trace.h"

#include <array>
#include <cstdio>

RunTrace::RunTrace() { samples_.reserve(capacity); }

void RunTrace::restart(double nowSeconds) {
    samples_.clear();
    startSeconds_ = nowSeconds;
    keepEvery_ = 1;
    skipped_ = 0;
}

void RunTrace::look(double nowSeconds, double signedFlowUlPerSec, double volumeUl, int valvePosition) {
    const double flowUlPerMin = signedFlowUlPerSec * 60.0;
    const bool changed = samples_.empty() || flowUlPerMin != samples_.back().flowUlPerMin ||
                         valvePosition != samples_.back().valvePosition;
    // A change is always kept, so the steps of the traces stand where they happened.
    if (!changed && ++skipped_ < keepEvery_) return;
    skipped_ = 0;
    if (samples_.size() == capacity) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < samples_.size(); i += 2) samples_[kept++] = samples_[i];
        samples_.resize(kept);
        keepEvery_ *= 2;
    }
    samples_.push_back({nowSeconds - startSeconds_, volumeUl, flowUlPerMin, valvePosition});
}

std::string RunTrace::csvText() const {
    std::string text = "seconds,volume_ul,flow_ul_per_min,valve_position\r\n";
    for (const RunSample& s : samples_) {
        std::array<char, 128> line{};
        std::snprintf(line.data(), line.size(), "%.3f,%.4f,%.4f,%d\r\n", s.seconds, s.volumeUl, s.flowUlPerMin,
                      s.valvePosition);
        text += line.data();
    }
    return text;
}
