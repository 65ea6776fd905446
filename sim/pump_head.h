// The liquid side of the simulated pump: a pump head turned by the motor
// through a gearbox, with a true displacement per revolution that need not be
// the nominal one, and a play that the motor must take up after every change
// of direction before the liquid moves.
#pragma once

namespace sim {

struct PumpHeadConfig {
    double ulPerRev = 100.0;  // true displacement per pump revolution
    double gearRatio = 4.75;  // motor revolutions per pump revolution
    double backlashUl = 0.0;  // liquid volume the play swallows at a direction change
};

class PumpHead {
  public:
    void configure(const PumpHeadConfig& config, int microstepsPerMotorRev);
    const PumpHeadConfig& config() const { return config_; }
    // The motor turned by `microsteps` (signed, positive dispenses). Called
    // for each slice of a move, so a slice is always in one direction.
    void turn(double microsteps);
    // Net volume pushed out since the start, µL (negative when more was drawn in).
    double deliveredUl() const;

  private:
    double ulPerMicrostep() const;
    PumpHeadConfig config_;
    double microstepsPerMotorRev_ = 51200.0;
    double motor_ = 0.0;  // motor travel, microsteps
    // Where the piston stands, in motor microsteps: it follows the motor
    // within the play, lagging behind by the play while dispensing and
    // standing at the motor while aspirating. It starts on the aspirate side,
    // so the first dispense takes up the play.
    double piston_ = 0.0;
};

} // namespace sim
