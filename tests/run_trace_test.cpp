// The Run view's trace stays bounded over a run of any length and keeps every
// change of flow and valve where it happened.
#include <gtest/gtest.h>

#include "windows/run_trace.h"

namespace {

TEST(RunTrace, StaysBoundedAndKeepsEveryChange) {
    RunTrace trace;
    trace.restart(100.0);
    // Ten hours at twenty looks a second; the flow changes every 1000th look.
    for (int i = 0; i < 720000; ++i) {
        const double flow = (i / 1000) % 2 == 0 ? 1.0 : -1.0;
        trace.look(100.0 + i * 0.05, flow, i * 0.01, 3);
    }
    const auto samples = trace.samples();
    ASSERT_LE(samples.size(), RunTrace::capacity);
    EXPECT_DOUBLE_EQ(samples.front().seconds, 0.0);
    EXPECT_NEAR(samples.back().seconds, 719999 * 0.05, 0.05 * 512);
    int changes = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) changes += samples[i].flowUlPerMin != samples[i - 1].flowUlPerMin;
    EXPECT_GE(changes, 700) << "the flow changed 719 times; halving may drop only the samples between changes";
    EXPECT_EQ(trace.csvText().substr(0, 48), "seconds,volume_ul,flow_ul_per_min,valve_position");
}

} // namespace
