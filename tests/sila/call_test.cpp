// One call of the SiLA 2 server, its client across gRPC's in-process
// transport: values in the order sent, the newest never lost to a slow
// client, the end after what was sent and only once, nothing after the end,
// and a client that goes away ends the call.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "SiLAFramework.pb.h"
#include "in_process_sila.h"

namespace {

namespace fw = sila2::org::silastandard;

fw::Integer integer(std::int64_t value) {
    fw::Integer message;
    message.set_value(value);
    return message;
}

// Every value the client reads until the stream ends.
std::vector<std::int64_t> readAll(InProcessSila::Client& client) {
    std::vector<std::int64_t> values;
    for (fw::Integer value; client.read(value);)
        values.push_back(value.value());
    return values;
}

class SilaCall : public ::testing::Test {
protected:
    InProcessSila sila;
};

TEST_F(SilaCall, ASlowClientGetsTheValuesInOrderTheNewestLastAndThenTheEnd) {
    const grpc::Status ends[] = {grpc::Status::OK,
                                 {grpc::StatusCode::ABORTED, "the command failed"}};
    for (const grpc::Status& end : ends) {
        SCOPED_TRACE(end.error_message());
        InProcessSila::Opened opened = sila.open();
        // Sent faster than anyone reads, and ended at once: the end waits for
        // what was sent before it.
        constexpr int sent = 500;
        for (int value = 1; value <= sent; ++value)
            EXPECT_TRUE(opened.call->send(integer(value)));
        opened.call->end(end);
        EXPECT_TRUE(opened.call->ended());

        const std::vector<std::int64_t> values = readAll(*opened.client);
        ASSERT_FALSE(values.empty());
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end(), std::less_equal<>{}) &&
                    std::adjacent_find(values.begin(), values.end()) == values.end())
            << "values out of order or twice";
        EXPECT_EQ(values.back(), sent) << "the newest value was lost";
        const grpc::Status status = opened.client->finish();
        EXPECT_EQ(status.error_code(), end.error_code());
        EXPECT_EQ(status.error_message(), end.error_message());
    }
}

TEST_F(SilaCall, AClientThatReadsAsItGoesGetsEveryValue) {
    InProcessSila::Opened opened = sila.open();
    for (int value = 1; value <= 20; ++value) {
        ASSERT_TRUE(opened.call->send(integer(value)));
        fw::Integer read;
        ASSERT_TRUE(opened.client->read(read));
        EXPECT_EQ(read.value(), value);
    }
    opened.call->end(grpc::Status::OK);
    fw::Integer extra;
    EXPECT_FALSE(opened.client->read(extra));
    EXPECT_TRUE(opened.client->finish().ok());
}

TEST_F(SilaCall, NothingGoesOutAfterTheEndAndTheFirstEndHolds) {
    struct Case {
        const char* name;
        void (*endIt)(sila::Call&);
        std::vector<std::int64_t> values;
        grpc::StatusCode code;
    };
    const Case cases[] = {
        {"reply", [](sila::Call& call) { call.reply(integer(7)); }, {7}, grpc::StatusCode::OK},
        {"end OK", [](sila::Call& call) { call.end(grpc::Status::OK); }, {}, grpc::StatusCode::OK},
        {"end with an error",
         [](sila::Call& call) {
             call.end({grpc::StatusCode::NOT_FOUND, "gone"});
         },
         {},
         grpc::StatusCode::NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InProcessSila::Opened opened = sila.open();
        c.endIt(*opened.call);
        EXPECT_TRUE(opened.call->ended());
        EXPECT_FALSE(opened.call->send(integer(8))) << "a value was taken after the end";
        opened.call->reply(integer(9));
        opened.call->end({grpc::StatusCode::INTERNAL, "a second end"});

        EXPECT_EQ(readAll(*opened.client), c.values);
        EXPECT_EQ(opened.client->finish().error_code(), c.code);
    }
}

TEST_F(SilaCall, AClientThatGoesAwayEndsTheCallAndTheOthersGoOn) {
    InProcessSila::Opened leaving = sila.open();
    InProcessSila::Opened staying = sila.open();
    // Values the leaving client never reads are in flight as it goes.
    for (int value = 1; value <= 100; ++value)
        leaving.call->send(integer(value));
    leaving.client->cancel();
    EXPECT_EQ(leaving.client->finish().error_code(), grpc::StatusCode::CANCELLED);

    // The server hears of it on its queue's thread; a Call gives no notice of
    // it, so its state is watched until it changes.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!leaving.call->ended() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(leaving.call->ended()) << "the server did not notice the client had gone";
    EXPECT_FALSE(leaving.call->send(integer(101)));

    ASSERT_TRUE(staying.call->send(integer(1)));
    fw::Integer read;
    ASSERT_TRUE(staying.client->read(read));
    EXPECT_EQ(read.value(), 1);
    staying.call->end(grpc::Status::OK);
    EXPECT_TRUE(staying.client->finish().ok());
}

} // namespace
