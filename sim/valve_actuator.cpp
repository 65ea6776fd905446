/*
 * Simulates a multi-position valve that works through a queue of moves. Lines are parsed into
 * moves and queued, or answered at once; ticks then turn the valve one position at a time towards
 * the front move's target. A move stays at the front until it arrives, which removes it and sends
 * the answer if answers are on. Position, queue and settings are shared with outside callers under
 * lock_.
 */
#include "sim/valve_actuator.h"

#include <cctype>
#include <charconv>

namespace sim {

// At least two positions keep both targets of "goA" and "goB" valid and the modulus above zero.
ValveActuator::ValveActuator(int positionCount) : positionCount_(positionCount < 2 ? 2 : positionCount) {}

ValveActuator::~ValveActuator() { stop(); }

int ValveActuator::position() const {
    std::lock_guard guard(lock_);
    return position_;
}

bool ValveActuator::turning() const {
    std::lock_guard guard(lock_);
    // A queued move counts as turning before its first tick, so a caller who waits for rest does
    // not stop too early.
    return turning_ || !moves_.empty();
}

void ValveActuator::setMsPerPosition(int ms) {
    std::lock_guard guard(lock_);
    msPerPosition_ = ms < 0 ? 0 : ms;
}

void ValveActuator::setAnswersMoves(bool answers) {
    std::lock_guard guard(lock_);
    answersMoves_ = answers;
}

void ValveActuator::answerPosition() { send("pos " + std::to_string(position_) + "\r"); }

// Removes the front move, so a reference to it must not be used after this call.
void ValveActuator::arrived() {
    moves_.pop_front();
    if (answersMoves_) answerPosition();
}

bool ValveActuator::parseMove(std::string_view line, Move& move) const {
    if (line.size() < 3) return false;
    std::string prefix{static_cast<char>(std::tolower(static_cast<unsigned char>(line[0]))),
                       static_cast<char>(std::tolower(static_cast<unsigned char>(line[1])))};
    const std::string_view argument = line.substr(2);
    // Letters go only with "go"; "cwA" falls through to the number parse and fails there.
    if (prefix == "go" && argument.size() == 1 && (std::toupper(static_cast<unsigned char>(argument[0])) == 'A' ||
                                                   std::toupper(static_cast<unsigned char>(argument[0])) == 'B')) {
        move.target = std::toupper(static_cast<unsigned char>(argument[0])) == 'A' ? 1 : 2;
        move.step = 0;
        return true;
    }
    int target = 0;
    const auto [end, error] = std::from_chars(argument.data(), argument.data() + argument.size(), target);
    if (error != std::errc{} || end != argument.data() + argument.size()) return false;
    if (target < 1 || target > positionCount_) return false;
    move.target = target;
    // Step 0 leaves the direction open, since earlier queued moves may still change the starting
    // position.
    if (prefix == "go") move.step = 0;
    else if (prefix == "cw") move.step = 1;
    else if (prefix == "cc") move.step = -1;
    else return false;
    return true;
}

void ValveActuator::onLine(std::string_view line) {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.size() >= 2 && std::tolower(static_cast<unsigned char>(line[0])) == 'c' &&
        std::tolower(static_cast<unsigned char>(line[1])) == 'p') {
        // This skips the queue, so during a turn it tells the position just passed.
        answerPosition();
        return;
    }
    Move move{};
    if (!parseMove(line, move)) {
        send("err\r");
        return;
    }
    moves_.push_back(move);
}

SimClock::time_point ValveActuator::onTick(SimClock::time_point now) {
    const auto stepTime = std::chrono::duration_cast<SimClock::duration>(
        std::chrono::duration<double, std::milli>(msPerPosition_ / speed()));
    for (;;) {
        if (!turning_) {
            if (moves_.empty()) return nothingDue;
            Move& next = moves_.front();
            if (next.step == 0) {
                // The short way; a tie goes clockwise.
                const int forward = (next.target - position_ + positionCount_) % positionCount_;
                next.step = forward <= positionCount_ - forward ? 1 : -1;
            }
            // A target already reached needs no turn, even for "cw" or "cc".
            if (position_ == next.target) {
                arrived();
                continue;
            }
            turning_ = true;
            nextStepAt_ = now + stepTime;
        }
        const Move& move = moves_.front();
        // A late tick makes up all the steps that have fallen due.
        while (now >= nextStepAt_) {
            // Positions count from 1, so the wrap is done from 0: of 16, clockwise from 16 gives 1
            // and counter-clockwise from 1 gives 16.
            position_ = (position_ - 1 + move.step + positionCount_) % positionCount_ + 1;
            if (position_ == move.target) {
                turning_ = false;
                arrived();
                break;
            }
            // Counting from the due time, not from now, keeps late ticks from slowing the turn.
            nextStepAt_ += stepTime;
        }
        if (turning_) return nextStepAt_;
    }
}

} // namespace sim
