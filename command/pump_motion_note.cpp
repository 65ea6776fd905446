/*
 * Keeps a small file on disk while the pump is in motion, so that a session that ended without
 * removing it can be noticed at the next start. Reading the note at start also records the count
 * of stops seen so far; the old motion counts as possibly running until that count changes.
 * Keeping the note writes or removes it to match the motion evidence, and leaves a found note in
 * place until such a stop.
 */
#include "command/pump_motion_note.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unistd.h>

#include "core/core.h"
#include "core/motion_state.h"
#include "platform/process/start_directory.h"
#include "pump/motion_evidence.h"
#include "record/run_record_format.h"
#include "serial/channel.h"
#include "settings/file_replace.h"
#include "settings/regular_file.h"

namespace {

constexpr const char* noteName = "pump-in-motion.txt";
// A note is two short lines; anything longer is no note of ours.
constexpr std::size_t noteLimit = 1024;

// What the last session's note said; it counts while no stop has been seen
// since the start.
std::mutex lock;
LeftRunning left;
std::atomic<int> leftFound{0};
std::atomic<unsigned> stopsAtStart{0};

// UI thread: whether our own note is in place, since when, and what it says.
bool written = false;
std::string writtenSince;
std::string writtenText;
bool failureTold = false;

// Without a start directory the name is relative, so the note lies in the current directory.
std::string notePath() {
    if (startDirectory[0] == '\0') return noteName;
    return std::string(startDirectory.data()) + "/" + noteName;
}

// Takes the first line that is the key followed directly by '=', so "whatever=x" does not answer
// for "what". A missing key gives an empty string, the same as an empty value.
std::string field(std::string_view text, std::string_view key) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=')
            return std::string(line.substr(key.size() + 1));
        at = end + 1;
    }
    return {};
}

// The evidence holds the flow per second and the note gives it per minute: 2.5 becomes 150 uL/min.
// A move that is not continuous and has no positive flow is told as a Calibrate move.
std::string motionWhat() {
    const bool aspirate = core.motionState.lastMoveForward.load() == 0;
    const char* direction = aspirate ? "aspirate" : core.motionState.washing.load() != 0 ? "wash" : "dispense";
    const double flow = motionEvidence.flowUlPerSec.load();
    std::array<char, 128> text{};
    if (motionEvidence.continuous.load() != 0)
        std::snprintf(text.data(), text.size(), "a continuous %s at %.6g uL/min", direction, flow * 60.0);
    else if (flow > 0.0)
        std::snprintf(text.data(), text.size(), "%s %s of %.6g uL at %.6g uL/min", aspirate ? "an" : "a", direction,
                      motionEvidence.volumeUl.load(), flow * 60.0);
    else
        std::snprintf(text.data(), text.size(), "a Calibrate move (%s)", direction);
    return text.data();
}

std::string now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return isoTime(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

void tellFailure(const std::string& path, int error) {
    // Told once per run of the program, though later calls still try the file again.
    if (failureTold) return;
    failureTold = true;
    const std::string text = "The note that the pump is in motion could not be written to " + path + ": " +
                             std::strerror(error) + ". Restarted after a crash, the program could not tell "
                             "that the pump may still run.";
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
    logProgramEvent(text.c_str());
}

} // namespace

std::string readPumpMotionNote() {
    written = false;
    writtenSince.clear();
    writtenText.clear();
    std::array<char, noteLimit> buffer{};
    const std::optional<std::string_view> text = readRegularFile(notePath().c_str(), buffer);
    stopsAtStart.store(motionEvidence.stopsSeen.load());
    leftFound.store(0);
    if (!text) return {};
    LeftRunning found{field(*text, "what"), field(*text, "since")};
    // A note without a readable "what" still counts as a motion left running.
    if (found.what.empty()) found.what = "a motion";
    {
        std::lock_guard guard(lock);
        left = found;
    }
    // Raised only after `left` is filled, so a thread that sees it set finds this note's text.
    leftFound.store(1);
    // The note stays until a stop reaches the pump: it is this session's now.
    written = true;
    // The old start time is carried on if a new motion rewrites the note before it is removed.
    writtenSince = found.since;
    return "The pump may still be running from the last session, which did not close (" + found.what +
           (found.since.empty() ? std::string() : ", since " + found.since) +
           "). The program cannot see whether it still runs: press Stop to stop it.";
}

void keepPumpMotionNote() {
    const std::string path = notePath();
    if (motionEvidence.setInMotion.load() != 0) {
        if (!written) writtenSince = now();
        const std::string text = "what=" + motionWhat() + "\nsince=" + writtenSince + "\n";
        // The controller's start report changes nothing the note says: each
        // write is synced, so it is not written again.
        if (written && text == writtenText) return;
        FileReplacement file(path.c_str());
        file.write(text);
        // On failure `written` and `writtenText` keep their old values, so the next call does not
        // take the note as up to date and writes again.
        if (!file.commit()) {
            tellFailure(path, file.error());
            return;
        }
        written = true;
        writtenText = text;
        return;
    }
    // No motion set in this session does not prove that the last session's has ended, so its note
    // outlives this call until a stop is seen.
    if (!written || pumpMayRunFromLastSession()) return;
    // A note that is already gone counts as removed; after any other error `written` stays true
    // and the next call tries again.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        tellFailure(path, errno);
        return;
    }
    written = false;
    writtenText.clear();
}

bool pumpMayRunFromLastSession() {
    return leftFound.load() != 0 && motionEvidence.stopsSeen.load() == stopsAtStart.load();
}

std::optional<LeftRunning> pumpLeftRunning() {
    if (!pumpMayRunFromLastSession()) return std::nullopt;
    // The copy is made under the lock, so the caller's strings are its own.
    std::lock_guard guard(lock);
    return left;
}
