// What the program knows of the pump, beside the lamps: whether a wire leads
// to it, whether it reports its starts and stops, and whether it moves by its
// own reports. Every screen, the network interface and dosel-run show the
// same line; the commands refuse motion with the same words. UI thread (the
// reason for a port that did not open at start is kept there).
#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace cmd {

enum class PumpState {
    NotConnected,   // no open port: none chosen, or it did not open
    Lost,           // its device hung up; the port is looked for again
    NotInitialised, // open, without the resident program: moves are not followed
    Ready,
    MoveSent,       // a motion is issued; the controller has not yet reported its start
    Moving,         // as the initialised controller reports it
    MayBeRunning,   // the last session left it in motion and nothing since says it stopped
};

PumpState pumpState();
// "not connected", "lost", "not initialised", "ready", "move sent", "moving",
// "may be running".
std::string_view pumpStateName(PumpState state);
// The one line: "Pump: ready on COM49", "Pump: not connected (COM49: no device)".
std::string pumpStateLine();
// Why no move can reach the pump now: "The pump is not connected: COM49: no
// device"; empty while its port is open.
std::string pumpNotConnectedText();
// The port and why it is not open, for a refusal's second line: "COM49: no
// device; link one as ports/COM49"; empty while it is open.
std::string pumpPortReason();

// The windows' short form, the reason left to the refusals: "Pump: not
// connected (COM49)", and for a pump that does not report its moves a second
// line "choose Utility > Initialize Pump" (on the same line when `oneLine`).
std::string pumpStateWindowText(bool oneLine);

// Said once, at the first move sent to a controller without its resident program.
inline constexpr const char* motionNotFollowedText =
    "The pump is not initialised: the program cannot follow its moves (the controller does not report "
    "when they end) until Initialize Pump.";
// Whether the log has said it in this run of the program.
inline std::atomic<bool> motionNotFollowedTold{false};
// A move is sent: to a pump that does not report its moves, the serial I/O
// log says so once (the state line says it all along). The result's text of
// the move, with a word on that when the pump does not report its moves.
std::string noteMoveNotFollowed(std::string done);

} // namespace cmd
