// The simulated stepper-motor pump controller. Each line is echoed as it
// arrives and answered with the prompt ">" (done) or "?" (not understood).
// Lines between "PG 1" and "PG" are stored as the program, which "EX 1" runs
// on the controller's own time, printing whatever the program prints.
// "MS=256" gives 51200 microsteps per motor revolution.
#pragma once

#include <string>
#include <vector>

#include "sim/device.h"
#include "sim/motion_model.h"
#include "sim/pump_head.h"
#include "sim/program_interpreter.h"

namespace sim {

class PumpController : public Device, private Machine {
  public:
    PumpController();
    ~PumpController() override;

    long long position() const;
    bool moving() const;
    long long velocity() const;
    int microstepsPerRevolution() const;
    bool programRunning() const;
    // Between "PG 1" and "PG": the lines that come are stored, not done.
    bool enteringProgram() const;
    std::vector<std::string> storedProgram() const;

    // The pump head the motor turns: true displacement, gearbox and play.
    void setPumpHead(const PumpHeadConfig& config);
    // Net volume the head has pushed out since it was set, µL.
    double deliveredUl() const;

  protected:
    std::string_view simulatedKind() const override { return "simulated pump"; }
    void onByte(char byte) override;
    void onLine(std::string_view line) override;
    SimClock::time_point onTick(SimClock::time_point now) override;

  private:
    bool steady(std::string_view name) const override;
    bool readVariable(std::string_view name, long long& value) override;
    bool assignVariable(std::string_view name, long long value) override;
    void print(std::string_view text) override;
    bool handleCommand(const std::string& line);
    // Device time up to `now` for the motor and the head: they move whether
    // or not the device thread is awake, so a look from outside catches up.
    // `lock_` held.
    void catchUp(SimClock::time_point now) const;

    mutable MotionModel motion_;
    mutable PumpHead head_;
    ProgramInterpreter program_{*this};
    bool enteringProgram_ = false;
    long long programAddress_ = 1;
    long long echoMode_ = 0;
    long long microstepResolution_ = 256;
    int motionFlag_ = 0; // MV as the program sees it during one tick
    mutable SimClock::time_point lastTick_{};
};

} // namespace sim
