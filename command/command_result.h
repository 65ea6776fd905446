// What an operator action came to: done, refused (nothing changed), or failed
// (it was tried and did not happen). The same result reaches the screen, which
// shows the box the operator has always seen, and every program that calls the
// action, which gets the text and a stable code instead.
#pragma once

#include <string>
#include <string_view>

namespace cmd {

enum class Outcome { Done, Refused, Failed };

// Stable codes for programs; the texts are for people and may be translated.
// Every refusal of every caller carries one of these; each interface maps
// them one to one (SiLA 2: a defined error each; HTTP: "refusal" in the body).
namespace code {
inline constexpr std::string_view methodWindowOpen = "method_window_open";
inline constexpr std::string_view testWindowOpen = "test_window_open";
inline constexpr std::string_view calibrateWindowOpen = "calibrate_window_open";
inline constexpr std::string_view initialising = "initialising";
inline constexpr std::string_view noPumpPort = "no_pump_port";
inline constexpr std::string_view noValvePort = "no_valve_port";
inline constexpr std::string_view flowAboveLimit = "flow_above_limit";
inline constexpr std::string_view flowBelowLimit = "flow_below_limit";
inline constexpr std::string_view noMotion = "no_motion";
inline constexpr std::string_view pumpMoving = "pump_moving";
inline constexpr std::string_view noMethod = "no_method";
inline constexpr std::string_view methodLoaded = "method_loaded";
inline constexpr std::string_view editing = "editing";
inline constexpr std::string_view methodRunning = "method_running";
inline constexpr std::string_view methodFinished = "method_finished";
inline constexpr std::string_view unsavedChanges = "unsaved_changes";
inline constexpr std::string_view noFile = "no_file";
inline constexpr std::string_view fileRefused = "file_refused";
inline constexpr std::string_view writeFailed = "write_failed";
inline constexpr std::string_view badValue = "bad_value";
inline constexpr std::string_view dialogOpen = "dialog_open";
inline constexpr std::string_view methodCheck = "method_check";
// The controller has not been initialised since the program started.
inline constexpr std::string_view notInitialised = "not_initialised";
// Event for a run that waits for none.
inline constexpr std::string_view noEventAwaited = "no_event_awaited";
// Pause and Resume of a method run.
inline constexpr std::string_view notRunning = "not_running";
inline constexpr std::string_view methodPaused = "method_paused";
inline constexpr std::string_view notPaused = "not_paused";
// The windows did not take a remote call in time, or no longer serve.
inline constexpr std::string_view windowsBusy = "busy";
inline constexpr std::string_view closing = "closing";
// A remote client holds the lock (remote_lock.h).
inline constexpr std::string_view locked = "locked";

// Every code above, for the interfaces' tables and documents.
inline constexpr std::string_view all[] = {
    methodWindowOpen, testWindowOpen, calibrateWindowOpen, initialising, noPumpPort,     noValvePort,
    flowAboveLimit,   flowBelowLimit, noMotion,            pumpMoving,   noMethod,       methodLoaded,
    editing,          methodRunning,  methodFinished,      unsavedChanges, noFile,       fileRefused,
    writeFailed,      badValue,       dialogOpen,          methodCheck,  notInitialised, noEventAwaited,
    notRunning,       methodPaused,   notPaused,           windowsBusy,  closing,        locked};
} // namespace code

// Who owns the box the screen shows for a refusal.
enum class BoxOwner { Window, MainWindow };

struct [[nodiscard]] Result {
    Outcome outcome = Outcome::Done;
    std::string_view code; // empty when done
    // Done: what happened. Refused or failed: what the operator reads.
    std::string text;
    // A line of our own beside the text, where the text alone does not say why.
    std::string reason;
    // The caption of the box the screen shows; empty: the screen shows no box
    // (the window refuses without a word, or says it in a line of its own).
    std::string_view caption;
    BoxOwner owner = BoxOwner::Window;

    bool done() const { return outcome == Outcome::Done; }
    bool refused() const { return outcome == Outcome::Refused; }
    bool boxed() const { return !caption.empty(); }
};

inline Result done(std::string what) { return {Outcome::Done, {}, std::move(what), {}, {}, BoxOwner::Window}; }
inline Result refused(std::string_view why, std::string text, std::string_view caption = {},
                      BoxOwner owner = BoxOwner::Window) {
    return {Outcome::Refused, why, std::move(text), {}, caption, owner};
}
inline Result failed(std::string_view why, std::string text, std::string_view caption = {},
                     BoxOwner owner = BoxOwner::Window) {
    return {Outcome::Failed, why, std::move(text), {}, caption, owner};
}

} // namespace cmd
