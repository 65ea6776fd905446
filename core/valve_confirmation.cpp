/*
 * Follows one valve move at a time, from its queued position query to a verdict. Beginning a
 * confirmation resets the shared record and queues the query; each step then compares the valve
 * channel's counters with the values saved at that moment to see a new answer or a time-out. The
 * record itself has no lock here, while the active flag, the count and the locked text can be read
 * from other threads.
 */
#include "core/valve_confirmation.h"

#include <atomic>
#include <cctype>
#include <charconv>
#include <cstring>
#include <mutex>

#include "core/core.h"
#include "serial/channel.h"
#include "serial/reconnect.h"

namespace {

// Between two queries while the valve names another position: it is turning.
constexpr std::uint32_t askAgainMs = 200;

struct Pending {
    int position = 0;
    std::uint32_t movedAt = 0;    // the row's start
    std::uint32_t askedAt = 0;    // the query queued last
    unsigned answersBefore = 0;   // the valve's query answers when it was queued
    unsigned timeoutsBefore = 0;
    bool answered = false;        // the query queued last was answered
    int lastNamed = 0;            // the position the last answer named
};
Pending pending;
// Whether `pending` awaits the valve; read by the cycle's rest from outside the lock.
std::atomic<bool> active{false};

std::mutex textLock;
std::string unconfirmedText;
std::atomic<unsigned> unconfirmedCount{0};

// The counters are saved before the query is queued, so its answer cannot already be in them and
// be missed.
void ask(std::uint32_t nowTick) {
    pending.answersBefore = core.valve.queryAnswers.load();
    pending.timeoutsBefore = core.valve.timeouts.load();
    pending.askedAt = nowTick;
    pending.answered = false;
    enqueueLine("cp", core.valve.handle.load());
}

} // namespace

// Digits win over letters wherever they stand: "B pos 3" gives 3. A sign is skipped, so "-2" gives
// 2.
std::optional<int> positionNamed(std::string_view answer) {
    for (std::size_t i = 0; i < answer.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(answer[i]))) continue;
        int number = 0;
        const auto [end, error] = std::from_chars(answer.data() + i, answer.data() + answer.size(), number);
        if (error == std::errc{}) return number;
        // A number too large for int names no position, and the letters are then not tried.
        return std::nullopt;
    }
    for (std::size_t i = 0; i < answer.size(); ++i) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(answer[i])));
        if (c != 'A' && c != 'B') continue;
        // A letter within a word does not count: the a in "valve" is passed over, while the b in
        // "cp=b" gives 2.
        const bool alone = (i == 0 || !std::isalpha(static_cast<unsigned char>(answer[i - 1]))) &&
                           (i + 1 == answer.size() || !std::isalpha(static_cast<unsigned char>(answer[i + 1])));
        if (alone) return c == 'A' ? 1 : 2;
    }
    return std::nullopt;
}

void beginValveConfirmation(int position, std::uint32_t nowTick) {
    pending = Pending{};
    active.store(false);
    if (core.valve.handle.load() == port::nullHandle) return;
    active.store(true);
    pending.position = position;
    pending.movedAt = nowTick;
    ask(nowTick);
}

ValveConfirmation stepValveConfirmation(std::uint32_t nowTick) {
    if (!active.load()) return ValveConfirmation::None;
    // Checked before the answers, so a time-out ends the wait even if an answer was counted too.
    if (core.valve.timeouts.load() != pending.timeoutsBefore || deviceGone(core.valve) ||
        core.valve.handle.load() == port::nullHandle) {
        active.store(false);
        return ValveConfirmation::NoAnswer;
    }
    if (const unsigned answers = core.valve.queryAnswers.load(); answers != pending.answersBefore) {
        pending.answersBefore = answers;
        pending.answered = true;
        // The communication thread wrote the answer; this is that thread.
        const std::optional<int> named = positionNamed(std::string_view(core.valve.queryAnswer.data()));
        if (!named || *named == pending.position) {
            active.store(false);
            return ValveConfirmation::Confirmed;
        }
        pending.lastNamed = *named;
    }
    // The limit is not applied while a query is unanswered, so Unconfirmed can come later than
    // valveConfirmMs and lastNamed always holds a real answer by then.
    if (!pending.answered) return ValveConfirmation::Waiting;
    // Unsigned subtraction survives the tick's wrap: from 4294967290 to 10 is 16 ms.
    if (nowTick - pending.movedAt >= static_cast<std::uint32_t>(valveConfirmMs)) {
        active.store(false);
        unconfirmedCount.fetch_add(1);
        std::lock_guard guard(textLock);
        unconfirmedText = "The valve did not confirm its move within " + std::to_string(valveConfirmMs / 1000) +
                          " s: it answers position " + std::to_string(pending.lastNamed) + ", not " +
                          std::to_string(pending.position) + ".";
        return ValveConfirmation::Unconfirmed;
    }
    // Reached only once the last query is answered, so two are never outstanding; the interval
    // runs from queueing, not from the answer.
    if (nowTick - pending.askedAt >= askAgainMs) ask(nowTick);
    return ValveConfirmation::Waiting;
}

bool valveConfirmationPending() { return active.load(); }

// The count of unconfirmed moves is kept.
void forgetValveConfirmation() {
    pending = Pending{};
    active.store(false);
    std::lock_guard guard(textLock);
    unconfirmedText.clear();
}

unsigned unconfirmedValveMoves() { return unconfirmedCount.load(); }

std::string unconfirmedValveMoveText() {
    std::lock_guard guard(textLock);
    return unconfirmedText;
}
