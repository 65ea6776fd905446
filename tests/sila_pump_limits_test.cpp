// The ranges PumpController states in its served definition, for every pump
// size and gearbox: a value at either end moves the motor and stays within
// what the pump and the controller allow, and the definition carries them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/calibration.h"
#include "core/core.h"
#include "pump/pump_settings.h"
#include "sila/feature_definitions.h"
#include "sila/pump_limits.h"

namespace {

double number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

std::string_view pumpDefinition() {
    for (const sila::FeatureDefinition& feature : sila::featureDefinitions())
        if (feature.qualifiedIdentifier == "org.dosel/dispensing/PumpController/v1") return feature.text;
    return {};
}

class SilaPumpLimits : public ::testing::Test {
protected:
    void TearDown() override {
        core.pumpSettings.pumpSize = 1;
        core.pumpSettings.gearbox = 0;
        recalibrate(0);
    }
};

TEST_F(SilaPumpLimits, EveryEndOfEveryRangeMovesTheMotorWithinThePumpsLimits) {
    for (int size = 0; size < 4; ++size) {
        for (int box = 0; box < 4; ++box) {
            core.pumpSettings.pumpSize = size;
            core.pumpSettings.gearbox = box;
            recalibrate(0);
            const PumpCalibration now = calibration();
            const sila::PumpLimits limits = sila::currentPumpLimits();
            SCOPED_TRACE("size " + std::to_string(size) + ", gearbox " + std::to_string(box));
            const double minFlow = number(limits.minFlowUlPerMin) / 60.0;
            EXPECT_GE(minFlow, now.minFlowUlPerSec);
            EXPECT_GE(std::trunc(now.stepsPerUl * minFlow), 1.0) << limits.minFlowUlPerMin;
            EXPECT_LE(number(limits.maxFlowUlPerMin) / 60.0, now.maxFlowUlPerSec * (1 + 1e-12));
            // Nine digits: at most one of the last below the pump's own.
            EXPECT_GE(number(limits.maxFlowUlPerMin), now.maxFlowUlPerMin * (1 - 1e-8));
            EXPECT_GE(std::trunc(now.stepsPerUl * number(limits.minVolumeUl)), 1.0) << limits.minVolumeUl;
            EXPECT_LE(now.stepsPerUl * number(limits.maxVolumeUl), 2147483647.0);
            EXPECT_TRUE(sila::withinLimits(number(limits.maxFlowUlPerMin), limits.minFlowUlPerMin, limits.maxFlowUlPerMin));
            EXPECT_FALSE(sila::withinLimits(std::nan(""), limits.minFlowUlPerMin, limits.maxFlowUlPerMin));
        }
    }
}

TEST_F(SilaPumpLimits, TheServedDefinitionCarriesTheRangesOfThePumpInUse) {
    const std::string_view stored = pumpDefinition();
    ASSERT_FALSE(stored.empty());
    // Written for the 100 uL head on the first gearbox: served as it is then.
    core.pumpSettings.pumpSize = 1;
    core.pumpSettings.gearbox = 0;
    recalibrate(0);
    EXPECT_EQ(sila::withPumpLimits(stored, sila::currentPumpLimits()), stored);
    core.pumpSettings.pumpSize = 3;
    core.pumpSettings.gearbox = 2;
    recalibrate(0);
    const sila::PumpLimits limits = sila::currentPumpLimits();
    const std::string served = sila::withPumpLimits(stored, limits);
    const auto count = [&served](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t at = served.find(text); at != std::string::npos; at = served.find(text, at + 1)) ++n;
        return n;
    };
    // Dispense, Aspirate and GenerateFlow take a flow; the first two a volume.
    EXPECT_EQ(count("<MaximalInclusive>" + limits.maxFlowUlPerMin + "</MaximalInclusive>"), 3u);
    EXPECT_EQ(count("<MinimalInclusive>" + limits.minFlowUlPerMin + "</MinimalInclusive>"), 3u);
    EXPECT_EQ(count("<MaximalInclusive>" + limits.maxVolumeUl + "</MaximalInclusive>"), 2u);
    EXPECT_EQ(count("<MinimalInclusive>" + limits.minVolumeUl + "</MinimalInclusive>"), 2u);
    EXPECT_EQ(served.find("10000.02"), std::string::npos);
}

} // namespace
