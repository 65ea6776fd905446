/*
 * Checks the text built for a valve move, then that a move reaches the valve channel's send queue
 * only while that channel has a handle.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <unistd.h>

#include "core/core.h"
#include "core/valve_move.h"
#include "serial/channel.h"
#include "valve/valve_commands.h"

namespace {

// Direction 2 gives "cw" and 3 gives "cc"; 1 and the out-of-range 0 and 4 give "go". A
// two-position valve ignores direction: position 1 is "goA", 2 and 0 are "goB". INT_MIN has the
// longest text an int can have, 11 characters.
TEST(ValveLineTest, FormsOfTheLine) {
    struct Case {
        int position;
        int direction;
        ValveKind kind;
        const char* line;
    } const cases[] = {
        {5, 1, ValveKind::MultiPosition, "go5"},
        {5, 2, ValveKind::MultiPosition, "cw5"},
        {5, 3, ValveKind::MultiPosition, "cc5"},
        {16, 0, ValveKind::MultiPosition, "go16"},
        {16, 4, ValveKind::MultiPosition, "go16"},
        {INT_MIN, 3, ValveKind::MultiPosition, "cc-2147483648"},
        {1, 2, ValveKind::TwoPosition, "goA"},
        {2, 1, ValveKind::TwoPosition, "goB"},
        {0, 1, ValveKind::TwoPosition, "goB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatValveLine(c.position, c.direction, c.kind).view(), c.line)
            << c.position << " " << c.direction;
    }
}

TEST(ValveLineTest, QueuedOnTheValveChannelOnlyWhenItsPortIsOpen) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    core.valve.queueHead = 0;
    core.valve.queueTail = 0;
    queueValveMove(3, 2, ValveKind::MultiPosition);
    EXPECT_EQ(core.valve.queueHead, 0);

    // The pipe's write end serves as an open port.
    core.valve.handle = fds[1];
    queueValveMove(3, 2, ValveKind::MultiPosition);
    queueValveMove(1, 1, ValveKind::TwoPosition);
    ASSERT_EQ(core.valve.queueHead, 2);
    EXPECT_EQ(std::string(core.valve.sendQueue[0].data()), "cw3");
    EXPECT_EQ(std::string(core.valve.sendQueue[1].data()), "goA");

    // The core is global, so later tests must not find a closed descriptor or leftover lines in
    // it.
    core.valve.handle = port::nullHandle;
    core.valve.queueHead = 0;
    core.valve.queueTail = 0;
    close(fds[0]);
    close(fds[1]);
}

} // namespace
