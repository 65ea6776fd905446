// The simulated valve actuator: "goN" (the short way), "cwN", "ccN", "goA" and
// "goB" turn the valve, one position per step of a set time; "pos N" and a
// carriage return answer when it arrives, unless move answers are off (then
// a move line gets no answer at all). "cp" answers the current position at
// once; "err" answers anything else. Commands that come while it turns wait
// their turn.
#pragma once

#include <deque>
#include <string>

#include "sim/device.h"

namespace sim {

class ValveActuator : public Device {
  public:
    explicit ValveActuator(int positionCount = 16);
    ~ValveActuator() override;

    int position() const;
    bool turning() const;
    // Device milliseconds per position passed (before the speed factor).
    void setMsPerPosition(int ms);
    // Off: silent after move lines; only "cp" tells where the valve is.
    void setAnswersMoves(bool answers);

  protected:
    std::string_view simulatedKind() const override { return "simulated valve"; }
    void onLine(std::string_view line) override;
    SimClock::time_point onTick(SimClock::time_point now) override;

  private:
    struct Move {
        int target;
        int step; // +1 clockwise, -1 counter-clockwise
    };
    bool parseMove(std::string_view line, Move& move) const;
    void answerPosition();
    void arrived();

    const int positionCount_;
    int position_ = 1;
    int msPerPosition_ = 120;
    std::deque<Move> moves_;
    bool turning_ = false;
    bool answersMoves_ = true;
    SimClock::time_point nextStepAt_{};
};

} // namespace sim
