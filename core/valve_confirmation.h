// Where nobody watches a run, a valve row's move counts as made only once the
// valve has said where it is: its position query "cp" follows the move line
// (the valve channel waits for that answer, at most its reply time-out), and
// a position the answer names must be the row's; while the valve names
// another, it is asked again, until valveConfirmMs after the move. An answer
// that names no position confirms the move. The screen's run sends no query:
// the operator watches the valve.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How long the valve has to confirm a move before it counts as a fault.
inline constexpr int valveConfirmMs = 5000;

// The position an answer names: the first number in it ("pos 3": 3), else a
// lone A or B as a two-position valve's 1 or 2; none when it names none.
[[nodiscard]] std::optional<int> positionNamed(std::string_view answer);

enum class ValveConfirmation {
    None,        // none pending
    Waiting,     // the answer, or the right position, is still to come
    Confirmed,   // the valve named the row's position, or answered naming none
    NoAnswer,    // the query timed out or the port went: the channel's fault
    Unconfirmed, // the valve named another position for valveConfirmMs
};

// Communication thread (the runner), each under the runner's lock.
// After the row's move line is queued: queues the query, unless no valve
// port is open (then the line went nowhere and nothing is awaited).
void beginValveConfirmation(int position, std::uint32_t nowTick);
// Each pass while one is pending; asks again while the valve names another
// position. What it returns other than Waiting ends the confirmation.
ValveConfirmation stepValveConfirmation(std::uint32_t nowTick);
// Any thread.
[[nodiscard]] bool valveConfirmationPending();
void forgetValveConfirmation();

// Any thread: moves that went unconfirmed since the start, and the text of the
// last one ("The valve
// did not confirm ..."); empty when none did since the last forget.
[[nodiscard]] unsigned unconfirmedValveMoves();
std::string unconfirmedValveMoveText();
