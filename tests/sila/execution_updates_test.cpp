// What a subscriber of an observable command's execution sees, across real
// calls: each change as it happens and nothing that is no change, status and
// progress only rising, the end last and once, the same for every subscriber
// in the order the changes happened, and after the end the final state at
// once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <openssl/evp.h>
#include <thread>

#include "PumpController.pb.h"
#include "SiLAFramework.pb.h"
#include "in_process_sila.h"
#include "sila/executions.h"

namespace {

using namespace std::chrono_literals;
namespace fw = sila2::org::silastandard;
namespace pump = sila2::org::dosel::dispensing::pumpcontroller::v1;
using Status = fw::ExecutionInfo::CommandStatus;

constexpr const char* command = "org.dosel/dispensing/PumpController/v1/Command/Dispense";

// GoogleTest builds a new fixture for each test, so each starts with its own server and one
// execution that is still waiting. Member order matters: `execution` is initialised from
// `executions`, so it has to stay declared below it, and the server, declared first, is destroyed
// last, after the execution a test fed.
class SilaExecutionUpdates : public ::testing::Test {
protected:
    InProcessSila sila;
    sila::Executions executions;
    sila::ExecutionPointer execution = executions.start(command, 1h);

    // Couples the two halves of a call: open() returns the client together with the server's end,
    // and only that server end goes to the execution. It works on the member `execution`, so a
    // test that replaces the member subscribes to the new one from then on.
    InProcessSila::Opened subscribe() {
        InProcessSila::Opened opened = sila.open();
        execution->subscribeInfo(opened.call);
        return opened;
    }
};

struct Seen {
    Status status;
    double progress;
};

// The SiLA error an ABORTED status carries, base64 in its message.
fw::SiLAError silaErrorOf(const grpc::Status& status) {
    const std::string& text = status.error_message();
    std::string bytes(text.size(), '\0');
    // Decoding turns four characters into three bytes, so a buffer as long as the text has room to
    // spare. The result is negative for text that is not base64; such text, like an empty one,
    // skips the parsing below and yields a default SiLAError.
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    fw::SiLAError error;
    // EVP_DecodeBlock counts the padding as bytes of the message.
    if (length > 0) {
        // For example "QQ==" is reported as 3 bytes although it holds 1; taking off the 2 padding
        // characters leaves that one byte, where the extra zeros would spoil the parse.
        const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
        bytes.resize(static_cast<std::size_t>(length) - padding);
        EXPECT_TRUE(error.ParseFromString(bytes));
    }
    return error;
}

// Blocks until the next value arrives, so it must be called only where one is due; otherwise it
// waits out the client's limit and fails. The ASSERT leaves this helper only: the calling test
// runs on after a stream that ended early.
void expectNext(InProcessSila::Client& client, Seen expected) {
    fw::ExecutionInfo info;
    ASSERT_TRUE(client.read(info)) << "the stream ended early";
    EXPECT_EQ(info.commandstatus(), expected.status);
    EXPECT_DOUBLE_EQ(info.progressinfo().value(), expected.progress);
}

// read() is false both for a proper end and for a broken call, so the status tells them apart: an
// ended stream must close with OK. This holds for a failed execution as well, whose error is not
// the Info stream's status.
void expectEnded(InProcessSila::Client& client) {
    fw::ExecutionInfo info;
    EXPECT_FALSE(client.read(info)) << "a value after the end: status " << info.commandstatus()
                                    << ", progress " << info.progressinfo().value();
    EXPECT_TRUE(client.finish().ok());
}

TEST_F(SilaExecutionUpdates, EachChangeIsToldAsItHappensToEverySubscriberAndTheEndLastAndOnce) {
    InProcessSila::Opened early = subscribe();
    expectNext(*early.client, {fw::ExecutionInfo::waiting, 0.0});

    // Each step: what the command does, and what every subscriber is told
    // next; a step that changes nothing tells nothing, so the next value read
    // is the next real change.
    struct Step {
        const char* what;
        void (*act)(sila::Execution&);
        std::optional<Seen> told;
        bool thenOneMoreSubscribes = false;
    };
    // The rows run in order on one execution, so each depends on those before it. After 0.25 the
    // reports of 0.1, NaN and 0.2 must all be dropped; had NaN been stored, 0.2 would compare as
    // not lower and slip through. 1.5 is cut to 1.0, which then stays through the success. The two
    // rows after the end have no later value to expose them; the expectEnded() calls below the
    // loop do that.
    const Step steps[] = {
        {"running", [](sila::Execution& e) { e.running(); }, Seen{fw::ExecutionInfo::running, 0.0}},
        {"running again", [](sila::Execution& e) { e.running(); }, std::nullopt},
        {"a quarter", [](sila::Execution& e) { e.progress(0.25); },
         Seen{fw::ExecutionInfo::running, 0.25}, true},
        {"less than before", [](sila::Execution& e) { e.progress(0.1); }, std::nullopt},
        // A share of nothing (0/0) is no progress, and lets no lower one through after it.
        {"not a number", [](sila::Execution& e) { e.progress(std::nan("")); }, std::nullopt},
        {"less after not a number", [](sila::Execution& e) { e.progress(0.2); }, std::nullopt},
        {"more than all", [](sila::Execution& e) { e.progress(1.5); },
         Seen{fw::ExecutionInfo::running, 1.0}},
        {"succeeded", [](sila::Execution& e) { e.succeed(pump::Dispense_Responses{}); },
         Seen{fw::ExecutionInfo::finishedSuccessfully, 1.0}},
        {"failed after the end",
         [](sila::Execution& e) {
             e.fail({grpc::StatusCode::ABORTED, "late"});
         },
         std::nullopt},
        {"progress after the end", [](sila::Execution& e) { e.progress(1.0); }, std::nullopt},
    };
    // Empty until the step marked thenOneMoreSubscribes has been checked, so from the following
    // step on both streams must tell the same values.
    std::optional<InProcessSila::Opened> late;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(*execution);
        // Nothing is read for a quiet step, as the read would block. A value sent by mistake stays
        // in the stream and shows up as a mismatch at the next read.
        if (!step.told) continue;
        expectNext(*early.client, *step.told);
        // Comes before the subscription below on purpose: in the step where the late one joins, it
        // is still empty here and so is not asked for that value twice.
        if (late) expectNext(*late->client, *step.told);
        if (step.thenOneMoreSubscribes) {
            // One that comes in the middle is told where the run is first.
            late = subscribe();
            expectNext(*late->client, *step.told);
        }
    }
    ASSERT_TRUE(late);
    expectEnded(*early.client);
    expectEnded(*late->client);
}

// Failure keeps the progress reached, unlike success, which raises it to 1.0. The second case goes
// straight from waiting to finishedWithError, with no running value in between.
TEST_F(SilaExecutionUpdates, AFailedRunEndsItsStreamsWithItsLastProgressAndTheWaitingOnesToo) {
    struct Case {
        const char* name;
        bool runs;
        Seen end;
    };
    const Case cases[] = {
        {"while running", true, {fw::ExecutionInfo::finishedWithError, 0.4}},
        {"before it ran", false, {fw::ExecutionInfo::finishedWithError, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An ended execution cannot run again, so each case needs a new one in the member that
        // subscribe() reads.
        execution = executions.start(command, 1h);
        InProcessSila::Opened opened = subscribe();
        expectNext(*opened.client, {fw::ExecutionInfo::waiting, 0.0});
        if (c.runs) {
            // No running() call comes first: reporting progress by itself takes a waiting
            // execution to running, and both changes arrive as the single value running, 0.4.
            execution->progress(0.4);
            expectNext(*opened.client, {fw::ExecutionInfo::running, 0.4});
        }
        execution->fail({grpc::StatusCode::ABORTED, "the pump hung up"});
        expectNext(*opened.client, c.end);
        expectEnded(*opened.client);
    }
}

TEST_F(SilaExecutionUpdates, UpdatesFromSeveralThreadsReachEverySubscriberInTheOrderTheyHappened) {
    execution->running();
    constexpr int subscribers = 4;
    std::vector<InProcessSila::Opened> opened;
    for (int i = 0; i < subscribers; ++i)
        opened.push_back(subscribe());

    // Each subscriber reads on a thread of its own, as fast as it can, while
    // commands on several threads report: a slow one may miss values, never
    // see one out of order.
    std::vector<std::vector<fw::ExecutionInfo>> seen(subscribers);
    std::vector<std::thread> readers;
    for (int i = 0; i < subscribers; ++i)
        readers.emplace_back([&, i] {
            // Each reader appends only to its own element of `seen`, which was sized before the
            // threads began, so no lock is needed; the main thread looks at it after the join. The
            // loop ends when the stream does.
            for (fw::ExecutionInfo info; opened[i].client->read(info);)
                seen[i].push_back(info);
        });
    constexpr int steps = 2000;
    std::atomic<int> next{1};
    std::vector<std::thread> reporters;
    for (int r = 0; r < 3; ++r)
        reporters.emplace_back([&] {
            // fetch_add gives each step to exactly one reporter, but not the order of the reports:
            // a thread may take 7, pause, and report it after another has reported 8, and then 7
            // must be dropped. The halving keeps step 2000 at 0.5, so the 1.0 at the end is a
            // clear rise.
            for (int step; (step = next.fetch_add(1)) <= steps;)
                execution->progress(static_cast<double>(step) / steps / 2);
        });
    for (std::thread& reporter : reporters)
        reporter.join();
    // Has to come before the readers are joined, since their loops end only with the stream. The
    // reporters are joined first so that their steps precede the end.
    execution->succeed(pump::Dispense_Responses{});
    for (std::thread& reader : readers)
        reader.join();

    for (int i = 0; i < subscribers; ++i) {
        SCOPED_TRACE(i);
        // A subscriber gets at least the state at its subscription and the end, however many steps
        // it misses. The ASSERT also keeps back() below from being called on an empty vector.
        ASSERT_GE(seen[i].size(), 2U);
        for (std::size_t k = 1; k < seen[i].size(); ++k) {
            // The enum's numeric order stands in for the order of the states. Equal neighbours are
            // allowed, because status stays at running while progress rises.
            EXPECT_GE(seen[i][k].commandstatus(), seen[i][k - 1].commandstatus())
                << "status fell at value " << k;
            EXPECT_GE(seen[i][k].progressinfo().value(), seen[i][k - 1].progressinfo().value())
                << "progress fell at value " << k;
            EXPECT_LT(seen[i][k - 1].commandstatus(), fw::ExecutionInfo::finishedSuccessfully)
                << "a value after the end, at " << k;
        }
        EXPECT_EQ(seen[i].back().commandstatus(), fw::ExecutionInfo::finishedSuccessfully);
        EXPECT_DOUBLE_EQ(seen[i].back().progressinfo().value(), 1.0);
        EXPECT_TRUE(opened[i].client->finish().ok());
    }
}

TEST_F(SilaExecutionUpdates, ASubscriberThatLeavesIsDroppedAndTheOthersAreStillTold) {
    execution->running();
    InProcessSila::Opened leaving = subscribe();
    InProcessSila::Opened staying = subscribe();
    expectNext(*leaving.client, {fw::ExecutionInfo::running, 0.0});
    expectNext(*staying.client, {fw::ExecutionInfo::running, 0.0});
    leaving.client->cancel();
    // finish() without reading to the end is fine here, since the cancel has already ended the
    // call for this client. The reports that follow then meet a subscriber that is gone.
    EXPECT_EQ(leaving.client->finish().error_code(), grpc::StatusCode::CANCELLED);

    for (const double progress : {0.2, 0.5, 0.8}) {
        execution->progress(progress);
        expectNext(*staying.client, {fw::ExecutionInfo::running, progress});
    }
    execution->succeed(pump::Dispense_Responses{});
    expectNext(*staying.client, {fw::ExecutionInfo::finishedSuccessfully, 1.0});
    expectEnded(*staying.client);
}

TEST_F(SilaExecutionUpdates, AnIntermediateSubscriberGetsTheLatestAtOnceThenEachNewOneAndTheEnd) {
    auto dosed = [](double volume) {
        pump::Dispense_IntermediateResponses response;
        response.mutable_dosedvolume()->set_value(volume);
        return response;
    };
    auto expectDosed = [](InProcessSila::Client& client, double volume) {
        pump::Dispense_IntermediateResponses response;
        ASSERT_TRUE(client.read(response)) << "the stream ended early";
        EXPECT_DOUBLE_EQ(response.dosedvolume().value(), volume);
    };
    execution->running();
    execution->intermediate(dosed(1.0));
    execution->intermediate(dosed(2.0));
    // Every call is opened on the same method path; which stream it becomes depends on the
    // execution method that receives it. The client parses whatever message type the reader passes
    // in.
    InProcessSila::Opened opened = sila.open();
    execution->subscribeIntermediate(opened.call);
    expectDosed(*opened.client, 2.0);
    for (const double volume : {3.0, 4.5}) {
        execution->intermediate(dosed(volume));
        expectDosed(*opened.client, volume);
    }
    execution->succeed(pump::Dispense_Responses{});
    // Reported after the end, so it must not reach the stream: expectEnded() would read 9.0 as a
    // value too many.
    execution->intermediate(dosed(9.0));
    expectEnded(*opened.client);
}

// After the end every call answers at once from the final state: the Info
// stream gives it and ends, the Intermediate stream ends, the Result is the
// command's or its error.
TEST_F(SilaExecutionUpdates, ASubscriptionAfterTheEndGetsTheFinalStateAtOnceAndEnds) {
    pump::Dispense_Responses responses;
    responses.mutable_dosedvolume()->set_value(12.5);
    struct Case {
        const char* name;
        void (*end)(sila::Execution&, const pump::Dispense_Responses&);
        Seen final;
    };
    const Case cases[] = {
        {"succeeded",
         [](sila::Execution& e, const pump::Dispense_Responses& r) { e.succeed(r); },
         {fw::ExecutionInfo::finishedSuccessfully, 1.0}},
        {"failed",
         [](sila::Execution& e, const pump::Dispense_Responses&) {
             e.fail({grpc::StatusCode::ABORTED, "the pump hung up"});
         },
         {fw::ExecutionInfo::finishedWithError, 0.3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        execution = executions.start(command, 1h);
        pump::Dispense_IntermediateResponses dosed;
        dosed.mutable_dosedvolume()->set_value(3.0);
        // Leaves an intermediate response behind, so the empty Intermediate stream below shows
        // that the end outweighs a stored value, not that there was none.
        execution->intermediate(dosed);
        execution->progress(0.3);
        c.end(*execution, responses);

        InProcessSila::Opened info = subscribe();
        fw::ExecutionInfo told;
        ASSERT_TRUE(info.client->read(told));
        EXPECT_EQ(told.commandstatus(), c.final.status);
        EXPECT_DOUBLE_EQ(told.progressinfo().value(), c.final.progress);
        EXPECT_EQ(told.estimatedremainingtime().seconds() + told.estimatedremainingtime().nanos(),
                  0);
        EXPECT_GT(told.updatedlifetimeofexecution().seconds(), 0)
            << "the result is kept for a while";
        expectEnded(*info.client);

        InProcessSila::Opened intermediate = sila.open();
        execution->subscribeIntermediate(intermediate.call);
        expectEnded(*intermediate.client);

        InProcessSila::Opened result = sila.open();
        execution->answerResult(result.call);
        pump::Dispense_Responses answered;
        const bool gotOne = result.client->read(answered);
        const grpc::Status status = result.client->finish();
        if (c.final.status == fw::ExecutionInfo::finishedSuccessfully) {
            EXPECT_TRUE(gotOne && status.ok());
            EXPECT_DOUBLE_EQ(answered.dosedvolume().value(), 12.5);
        } else {
            EXPECT_FALSE(gotOne);
            EXPECT_EQ(status.error_code(), grpc::StatusCode::ABORTED);
            // The status given to fail() comes back unchanged, in plain text, so it is compared
            // directly and not through silaErrorOf().
            EXPECT_EQ(status.error_message(), "the pump hung up");
        }
    }
}

// The refusal shares the code ABORTED with a failed run, so only the SiLAError decoded from the
// message shows that the run is merely unfinished.
TEST_F(SilaExecutionUpdates, AResultAskedForBeforeTheEndIsRefusedAsNotFinished) {
    execution->progress(0.5);
    InProcessSila::Opened result = sila.open();
    execution->answerResult(result.call);
    pump::Dispense_Responses answered;
    EXPECT_FALSE(result.client->read(answered));
    const grpc::Status status = result.client->finish();
    EXPECT_EQ(status.error_code(), grpc::StatusCode::ABORTED);
    EXPECT_EQ(silaErrorOf(status).frameworkerror().errortype(),
              fw::FrameworkError::COMMAND_EXECUTION_NOT_FINISHED);
    EXPECT_FALSE(execution->finished()) << "asking for the result ended the run";
}

} // namespace
