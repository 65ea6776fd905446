// The Run view's net volume: as many digits as a microstep resolves, so a
// moved count reads back as the volume asked for.
#include <gtest/gtest.h>

#include "windows/run_view_window.h"

namespace {

TEST(RunViewVolume, ShownToTheDigitsAMicrostepResolves) {
    const struct {
        double volumeUl;
        double stepsPerUl;
        const char* shown;
    } cases[] = {
        {121599.0 / 2432.0, 2432.0, "50.000"},           // 100 uL pump: a step is 0.0004 uL
        {-0.0001, 2432.0, "0.000"},                       // never "-0.000"
        {-12.5, 2432.0, "-12.500"},
        {16213.0 / 324.27, 324.27, "50.00"},               // 750 uL pump: 0.003 uL a step
        {49.99997, 60800.0, "50.0000"},                   // 4 uL pump
        {3.2, 0.0, "3"},                                   // no calibration yet
    };
    for (const auto& c : cases) EXPECT_EQ(netVolumeText(c.volumeUl, c.stepsPerUl), c.shown) << c.volumeUl;
}

} // namespace
