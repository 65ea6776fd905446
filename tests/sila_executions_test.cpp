// An observable command's execution from the command's side and the
// controllers': what a cancel or a pause does after the end, a pause twice, a
// pause the command refuses, and the lifetime of a run longer than the one
// first given.
#include <gtest/gtest.h>

#include <chrono>
#include <google/protobuf/empty.pb.h>

#include "sila/executions.h"

namespace {

using namespace std::chrono_literals;
using Outcome = sila::Execution::Outcome;

struct Fixture {
    sila::Executions executions;
    sila::ExecutionPointer execution = executions.start("org.dosel/test/Feature/v1/Command/Run", 1h);
    int pauses = 0;
    int resumes = 0;
    bool pauseTakes = true;

    Fixture() {
        execution->allowCancel([] {});
        execution->allowPause([this] { return ++pauses, pauseTakes; }, [this] { return ++resumes, true; });
        execution->running();
    }
};

TEST(SilaExecution, PauseResumeAndCancelFollowTheCommandAndEndWithIt) {
    struct Case {
        const char* name;
        Outcome (*act)(sila::Execution&);
        Outcome whileRunning;
        Outcome afterTheEnd;
    };
    const Case cases[] = {
        {"cancel", [](sila::Execution& e) { return e.cancel(); }, Outcome::Done, Outcome::Finished},
        {"pause", [](sila::Execution& e) { return e.pause(); }, Outcome::Done, Outcome::Finished},
        {"resume unpaused", [](sila::Execution& e) { return e.resume(); }, Outcome::WrongState, Outcome::Finished},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        EXPECT_EQ(c.act(*f.execution), c.whileRunning);
        f.execution->fail(grpc::Status::CANCELLED);
        EXPECT_EQ(c.act(*f.execution), c.afterTheEnd);
        EXPECT_FALSE(f.execution->paused()) << "a finished command is not paused";
        EXPECT_TRUE(f.executions.running().empty());
    }
}

TEST(SilaExecution, APauseTwiceIsRefusedAndAPauseTheCommandRefusesLeavesItRunning) {
    Fixture f;
    EXPECT_EQ(f.execution->pause(), Outcome::Done);
    EXPECT_EQ(f.execution->pause(), Outcome::WrongState);
    EXPECT_EQ(f.pauses, 1) << "the second pause reached the command";
    EXPECT_TRUE(f.execution->paused());
    EXPECT_EQ(f.execution->resume(), Outcome::Done);
    EXPECT_FALSE(f.execution->paused());

    f.pauseTakes = false;
    EXPECT_EQ(f.execution->pause(), Outcome::Refused);
    EXPECT_FALSE(f.execution->paused()) << "paused although the command did not pause";
    EXPECT_EQ(f.execution->resume(), Outcome::WrongState);
}

TEST(SilaExecution, ALongRunKeepsItsLifetimeAheadAndItsEndOnlyMovesLater) {
    Fixture f;
    const auto start = sila::Execution::Clock::now();
    // Long past the first hour the run still runs: its UUID must stay valid.
    for (const std::chrono::minutes later : {30min, 59min, 120min, 1800min}) {
        SCOPED_TRACE(later.count());
        EXPECT_GE(f.execution->lifetimeLeft(start + later), 1h - 1s);
        EXPECT_FALSE(f.execution->expired(start + later));
    }
    // Ended, it is kept for its result from then on, never for less than it
    // said, and then it goes.
    f.execution->succeed(google::protobuf::Empty{});
    EXPECT_FALSE(f.execution->expired(start + 31h - 1min));
    EXPECT_TRUE(f.execution->expired(start + 32h));
}

} // namespace
