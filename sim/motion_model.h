// The simulated stepper motor: a slew at a signed rate, or a relative move at
// the set velocity, with no ramps; positions in microsteps.
#pragma once

namespace sim {

class MotionModel {
  public:
    // SL=rate: runs until the rate is 0.
    void slew(long long rate);
    // VM=velocity: the speed of the following relative moves.
    void setVelocity(long long velocity);
    long long velocity() const { return velocity_; }
    // MR=distance at the set velocity.
    void moveRelative(long long distance);
    void stop();
    // Lets `seconds` of device time pass; returns the signed distance the
    // motor turned meanwhile, in microsteps.
    double advance(double seconds);

    bool moving() const { return mode_ != Mode::Idle; }
    // Device seconds until a relative move reaches its target; negative for
    // none (at rest, or a slew, which runs until told).
    double secondsToEnd() const;
    // The motion flag as a program sees it: 1 while moving, and 1 once for a
    // move that started and ended between two looks, so no move goes unseen.
    int takeMotionFlag();
    long long position() const;
    void setPosition(long long position);
    long long slewRate() const { return mode_ == Mode::Slewing ? rate_ : 0; }

  private:
    enum class Mode { Idle, Slewing, Moving };
    Mode mode_ = Mode::Idle;
    double position_ = 0;
    double target_ = 0;
    long long rate_ = 0;
    long long velocity_ = 51200;
    bool startedUnseen_ = false;
};

} // namespace sim
