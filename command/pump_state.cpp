/*
 * Works out one PumpState from the port's channel, the motion flags and what the last session left
 * behind, and words that state for the screens. pumpState decides by a fixed order of tests, where
 * the first that fits wins. The state line, the window text and the word added to a sent move
 * start from it, while the refusal texts go by the port alone. No state is kept here, so every
 * call reads the shared words afresh.
 */
#include "command/pump_state.h"

#include <atomic>
#include <cstring>

#include "command/pump_motion_note.h"
#include "command/screen.h"
#include "core/controller_init.h"
#include "core/core.h"
#include "core/method_runner.h"
#include "core/motion_state.h"
#include "serial/channel.h"
#include "serial/port_access.h"
#include "serial/reconnect.h"
#include "settings/configured_port.h"

namespace cmd {

namespace {

// An index outside the table gives an empty name, which the callers below take as no port chosen.
std::string portName(int index) {
    return index >= 0 && index < port::portCount ? portNames[static_cast<std::size_t>(index)].data() : std::string();
}

// The port named for the pump, open or not.
std::string unopenedPortName() {
    // The reason starts with the port's name: "COM49: no device" gives "COM49". Without a colon
    // the whole reason is returned.
    const std::string why = unopenedPortReason(core.pump);
    if (!why.empty()) return why.substr(0, why.find(':'));
    return portName(core.pump.portIndex.load());
}

// A running method sent a row's move to a pump that reports no ends: it
// waits at that row until Reset.
bool methodWaitsForUnreportableEnd() {
    return currentMethodMode() == MethodMode::Active && core.motionState.pumpMoving.load() != 0 && !pumpInitialised();
}

} // namespace

PumpState pumpState() {
    // Tested before the handle, so a hung-up device reads as lost whether or not its handle is
    // still open.
    if (deviceGone(core.pump)) return PumpState::Lost;
    if (core.pump.handle.load() == port::nullHandle) return PumpState::NotConnected;
    // Never "ready" on the word of a session that did not close.
    if (core.motionState.pumpMoving.load() == 0 && pumpMayRunFromLastSession()) return PumpState::MayBeRunning;
    // This comes before the motion tests: a move sent to an uninitialised pump still reads as not
    // initialised, since no start or end would be reported for it.
    if (!pumpInitialised()) return PumpState::NotInitialised;
    if (core.motionState.pumpMoving.load() == 0) return PumpState::Ready;
    // pumpMoving is set here, so a motion was issued; the reported start alone tells a moving pump
    // from one that has yet to answer.
    return core.motorStartReported.load() != 0 ? PumpState::Moving : PumpState::MoveSent;
}

std::string_view pumpStateName(PumpState state) {
    switch (state) {
    case PumpState::NotConnected: return "not connected";
    case PumpState::Lost: return "lost";
    case PumpState::NotInitialised: return "not initialised";
    case PumpState::Ready: return "ready";
    case PumpState::MoveSent: return "move sent";
    case PumpState::Moving: return "moving";
    case PumpState::MayBeRunning: return "may be running";
    }
    return "";
}

std::string pumpPortReason() {
    const std::string port = portName(core.pump.portIndex.load());
    if (deviceGone(core.pump)) return port + " hung up; it is opened again when it comes back";
    if (core.pump.handle.load() != port::nullHandle) return {};
    // A known reason comes before the bare "not open", and it can name a port even when the index
    // names none.
    if (const std::string why = unopenedPortReason(core.pump); !why.empty()) return why;
    if (!port.empty()) return port + ": not open";
    return "no port is chosen in Setup";
}

std::string pumpNotConnectedText() {
    std::string why = pumpPortReason();
    // Empty means that the port is open and its device present, so a caller can use the text
    // itself as the test.
    if (why.empty()) return {};
    // One line: the reason without its hint, which the box's second line or the manual gives.
    why.resize(std::strcspn(why.c_str(), ";"));
    return "The pump is not connected: " + why;
}

std::string pumpStateLine() {
    const PumpState state = pumpState();
    const std::string port = portName(core.pump.portIndex.load());
    switch (state) {
    case PumpState::NotConnected:
    case PumpState::Lost: {
        std::string why = pumpPortReason();
        // Cuts at the first semicolon: "COM49 hung up; it is opened again when it comes back"
        // becomes "COM49 hung up". Without one, strcspn gives the full length and nothing is cut.
        why.resize(std::strcspn(why.c_str(), ";"));
        return "Pump: " + std::string(pumpStateName(state)) + " (" + why + ")";
    }
    case PumpState::NotInitialised:
        // currentStep counts from 0, so a method waiting at step 4 is told as row 5.
        if (methodWaitsForUnreportableEnd())
            return "Pump: on " + port + ", not initialised: the method waits at row " +
                   std::to_string(core.currentStep.load() + 1) +
                   " for the end of its move, which the controller cannot report: press Reset, then Initialize Pump";
        return "Pump: on " + port + ", not initialised: its moves cannot be followed until Initialize Pump";
    case PumpState::Ready: return "Pump: ready on " + port;
    case PumpState::MoveSent: return "Pump: move sent on " + port + ", waiting for the pump to start";
    case PumpState::Moving: return "Pump: moving on " + port;
    case PumpState::MayBeRunning: {
        // Asked separately from the state, and a stop may come between the two; the line then goes
        // without the detail in brackets.
        const std::optional<LeftRunning> left = pumpLeftRunning();
        const std::string what = left ? " (" + left->what + (left->since.empty() ? "" : ", since " + left->since) + ")"
                                      : std::string();
        return "Pump: may still be running on " + port + " from the last session" + what + ": press Stop";
    }
    }
    return {};
}

std::string pumpStateWindowText(bool oneLine) {
    const PumpState state = pumpState();
    const std::string port = portName(core.pump.portIndex.load());
    std::string text = "Pump: " + std::string(pumpStateName(state));
    if (state == PumpState::Lost) return text + " (" + port + " hung up)";
    // Both must be empty: an unopened port may have a reason on record while the index names no
    // port.
    const bool noneChosen = port.empty() && unopenedPortReason(core.pump).empty();
    // The first start: the one line of the Test window says how to get going.
    if (state == PumpState::NotConnected && noneChosen && oneLine)
        return "Pump: no port: choose one in Setup, or start dosel-sim (Quick start)";
    if (state == PumpState::NotConnected)
        return text + (noneChosen ? " (no port chosen)" : " (" + unopenedPortName() + ")");
    // From here a port is open. Ready and Moving need no more than its name; the other states add
    // what to do or wait for.
    text += " (" + port + ")";
    // What to do next, where the moves cannot be followed yet.
    if (state == PumpState::NotInitialised && methodWaitsForUnreportableEnd())
        text += std::string(oneLine ? ": " : "\n") + "the method waits here for an end it cannot report: Reset, then Initialize Pump";
    else if (state == PumpState::NotInitialised)
        text += oneLine ? ": choose Utility > Initialize Pump" : "\nchoose Utility > Initialize Pump";
    if (state == PumpState::MoveSent) text += oneLine ? ": waiting for it to start" : "\nwaiting for it to start";
    if (state == PumpState::MayBeRunning) text += oneLine ? ": from the last session, press Stop" : "\nfrom the last session: press Stop";
    return text;
}

// Meant for after the move is sent: `done` is the text of its result and comes back unchanged
// unless the pump is uninitialised.
std::string noteMoveNotFollowed(std::string done) {
    if (pumpState() != PumpState::NotInitialised) return done;
    // The exchange lets one caller alone see false, so the screen is told once per program run,
    // while the sentence below is added to every such result.
    if (!motionNotFollowedTold.exchange(true)) currentScreen().tellMotionNotFollowed();
    return done + " " + motionNotFollowedText;
}

} // namespace cmd
