/*
 * Answers a pump controller's line protocol and drives a motor model and a pump head from it. Each
 * line is normalised, then either stored as program text or handled as a command; what is no
 * command of its own goes to the interpreter, which reads and assigns motor variables back through
 * this class. Ticks advance the motor to the present and then run a slice of the stored program.
 * The state is shared between callers and ticks under lock_, and outside looks at position,
 * movement or volume advance the motor first.
 */
#include "sim/pump_controller.h"

#include <charconv>

namespace sim {

namespace {

// Statements of the program executed per tick of the device thread, a tick
// a millisecond while the program is busy: enough for many turns of a
// polling loop.
constexpr int statementsPerTick = 40;
constexpr auto tickPeriod = std::chrono::milliseconds(1);
constexpr long long fullStepsPerRevolution = 200;

// The whole text must be the number: "-12" passes, while an empty text, "+1" and "1x" fail.
bool parseNumber(std::string_view text, long long& number) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc{} && end == text.data() + text.size();
}

} // namespace

PumpController::PumpController() = default;

// Stopping here, not in the base destructor, keeps the motor, head and program alive until no more
// ticks or lines can reach them.
PumpController::~PumpController() { stop(); }

long long PumpController::position() const {
    std::lock_guard guard(lock_);
    catchUp(SimClock::now());
    return motion_.position();
}

bool PumpController::moving() const {
    std::lock_guard guard(lock_);
    catchUp(SimClock::now());
    return motion_.moving();
}

long long PumpController::velocity() const {
    std::lock_guard guard(lock_);
    return motion_.velocity();
}

int PumpController::microstepsPerRevolution() const {
    std::lock_guard guard(lock_);
    return static_cast<int>(fullStepsPerRevolution * microstepResolution_);
}

bool PumpController::programRunning() const {
    std::lock_guard guard(lock_);
    return program_.running();
}

bool PumpController::enteringProgram() const {
    std::lock_guard guard(lock_);
    return enteringProgram_;
}

std::vector<std::string> PumpController::storedProgram() const {
    std::lock_guard guard(lock_);
    return program_.program();
}

void PumpController::setPumpHead(const PumpHeadConfig& config) {
    std::lock_guard guard(lock_);
    head_.configure(config, static_cast<int>(fullStepsPerRevolution * microstepResolution_));
}

double PumpController::deliveredUl() const {
    std::lock_guard guard(lock_);
    catchUp(SimClock::now());
    return head_.deliveredUl();
}

void PumpController::catchUp(SimClock::time_point now) const {
    // A default lastTick_ means no time has been seen yet, so the first call only sets the
    // starting point.
    if (lastTick_ != SimClock::time_point{} && now > lastTick_) {
        // Real time becomes device time: 0.01 s at speed 10 advances the motor by 0.1 s. The head
        // gets exactly the travel the motor made.
        const double seconds = std::chrono::duration<double>(now - lastTick_).count();
        head_.turn(motion_.advance(seconds * speed()));
    }
    lastTick_ = now;
}

void PumpController::onByte(char byte) {
    if (echoMode_ != 0) return;
    // A carriage return is echoed with a line feed and a received line feed is dropped, so CR LF
    // gives one line end.
    if (byte == '\r') send("\r\n");
    else if (byte != '\n') send(std::string_view(&byte, 1));
}

void PumpController::onLine(std::string_view line) {
    const std::string statement = normalise(line);
    bool understood = true;
    // Stored lines are not checked here and get ">"; a bad one shows only when the program runs.
    if (enteringProgram_) {
        if (statement == "PG") enteringProgram_ = false;
        else program_.storeLine(statement);
    } else {
        understood = handleCommand(statement);
    }
    send(understood ? ">" : "?");
}

bool PumpController::handleCommand(const std::string& line) {
    if (line.empty() || line == "PG") return true;
    if (line.rfind("PG ", 0) == 0) {
        if (!parseNumber(line.substr(3), programAddress_)) return false;
        program_.clearProgram();
        enteringProgram_ = true;
        return true;
    }
    if (line.rfind("EX ", 0) == 0) {
        long long address = 0;
        // One program is kept, under the number last given: after "PG 5", "EX 5" starts it and "EX
        // 1" gets "?".
        if (!parseNumber(line.substr(3), address) || address != programAddress_) return false;
        return program_.start();
    }
    if (line == "S") {
        motion_.stop();
        return true;
    }
    return program_.executeImmediate(line);
}

SimClock::time_point PumpController::onTick(SimClock::time_point now) {
    // Catching up comes first, so the flag and every variable the program reads belong to this
    // moment.
    catchUp(now);
    motionFlag_ = motion_.takeMotionFlag();
    // A program that still changes things runs on in the next tick; one that
    // waits needs the device again when the move ends.
    if (!program_.run(statementsPerTick)) return now + tickPeriod;
    // Device seconds are turned back into real ones: 2 s left at speed 4 is a wait of 0.5 s.
    // Rounding up keeps the wake from coming before the move's end.
    if (const double seconds = motion_.secondsToEnd(); seconds >= 0)
        return now + std::chrono::ceil<SimClock::duration>(std::chrono::duration<double>(seconds / speed()));
    return nothingDue;
}

// A loop polling P during a move must keep running, as P changes with time.
bool PumpController::steady(std::string_view name) const { return name != "P" || !motion_.moving(); }

bool PumpController::readVariable(std::string_view name, long long& value) {
    if (name == "MV") value = motionFlag_;
    else if (name == "P") value = motion_.position();
    else if (name == "VM") value = motion_.velocity();
    else if (name == "SL") value = motion_.slewRate();
    else if (name == "MS") value = microstepResolution_;
    else if (name == "EM") value = echoMode_;
    else return false;
    return true;
}

bool PumpController::assignVariable(std::string_view name, long long value) {
    if (name == "MR") motion_.moveRelative(value);
    else if (name == "SL") motion_.slew(value);
    else if (name == "VM") motion_.setVelocity(value);
    else if (name == "P") motion_.setPosition(value);
    else if (name == "EM") echoMode_ = value;
    else if (name == "MS" && value > 0) {
        // A value of zero or less fails the condition above and is refused. The head must learn
        // the new resolution too, or it would go on with the old scale; MS=16 gives 3200
        // microsteps per revolution.
        microstepResolution_ = value;
        head_.configure(head_.config(), static_cast<int>(fullStepsPerRevolution * value));
    }
    else return false;
    return true;
}

void PumpController::print(std::string_view text) { send(text); }

} // namespace sim
