/*
 * Follows the motor in microsteps, lets the piston trail it by at most the play, and converts
 * piston travel into volume.
 */
#include "sim/pump_head.h"

#include <algorithm>

namespace sim {

void PumpHead::configure(const PumpHeadConfig& config, int microstepsPerMotorRev) {
    config_ = config;
    microstepsPerMotorRev_ = microstepsPerMotorRev;
    piston_ = motor_;
}

double PumpHead::ulPerMicrostep() const {
    const double perPumpRev = microstepsPerMotorRev_ * config_.gearRatio;
    return perPumpRev > 0.0 ? config_.ulPerRev / perPumpRev : 0.0;
}

void PumpHead::turn(double microsteps) {
    motor_ += microsteps;
    const double perMicrostep = ulPerMicrostep();
    const double play = perMicrostep > 0.0 ? config_.backlashUl / perMicrostep : 0.0;
    // With a play of 10, turn(15) from 0 leaves the piston at 5; turn(-4) then moves the motor to
    // 11 and the piston not at all.
    piston_ = std::clamp(piston_, motor_ - play, motor_);
}

double PumpHead::deliveredUl() const { return piston_ * ulPerMicrostep(); }

} // namespace sim
