/*
 * Turns a commanded rate into a position by adding rate times elapsed seconds at each advance();
 * between calls nothing moves. A slew goes on until told otherwise, while a relative move ends in
 * advance() itself, at its target.
 */
#include "sim/motion_model.h"

#include <algorithm>
#include <cmath>

namespace sim {

void MotionModel::slew(long long rate) {
    rate_ = rate;
    mode_ = rate == 0 ? Mode::Idle : Mode::Slewing;
    if (rate != 0) startedUnseen_ = true;
}

void MotionModel::setVelocity(long long velocity) { velocity_ = velocity < 0 ? -velocity : velocity; }

void MotionModel::moveRelative(long long distance) {
    if (distance == 0 || velocity_ == 0) return;
    // A slew can leave a fraction: from 10.4, a move of 5 aims at 15.
    target_ = std::round(position_) + static_cast<double>(distance);
    rate_ = distance > 0 ? velocity_ : -velocity_;
    mode_ = Mode::Moving;
    startedUnseen_ = true;
}

void MotionModel::stop() {
    mode_ = Mode::Idle;
    rate_ = 0;
    position_ = std::round(position_);
}

double MotionModel::advance(double seconds) {
    if (mode_ == Mode::Idle || seconds <= 0) return 0.0;
    const double from = position_;
    position_ += static_cast<double>(rate_) * seconds;
    // Cuts off the overshoot: at 100 microsteps/s from 0 towards 30, a full second ends at 30 and
    // returns 30.
    if (mode_ == Mode::Moving && (rate_ > 0 ? position_ >= target_ : position_ <= target_)) {
        position_ = target_;
        mode_ = Mode::Idle;
        rate_ = 0;
    }
    return position_ - from;
}

double MotionModel::secondsToEnd() const {
    if (mode_ != Mode::Moving || rate_ == 0) return -1.0;
    return std::max(0.0, (target_ - position_) / static_cast<double>(rate_));
}

int MotionModel::takeMotionFlag() {
    const bool flag = moving() || startedUnseen_;
    startedUnseen_ = false;
    return flag ? 1 : 0;
}

long long MotionModel::position() const { return std::llround(position_); }

void MotionModel::setPosition(long long position) {
    position_ = static_cast<double>(position);
    target_ = position_;
}

} // namespace sim
