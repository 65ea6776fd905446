// Observable command executions: each has a UUID that stays valid for its
// lifetime, whoever asks and whether or not its client reconnects; its
// ExecutionInfo only moves forward (waiting, running, finished) and its
// progress only rises. Subscribers are told of each change as it happens;
// nothing polls.
#pragma once

#include <chrono>
#include <functional>
#include <google/protobuf/message.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sila/call.h"

namespace sila {

enum class ExecutionStatus { Waiting = 0, Running = 1, FinishedSuccessfully = 2, FinishedWithError = 3 };

class Execution {
public:
    using Clock = std::chrono::steady_clock;

    Execution(std::string command, std::string uuid, Clock::duration lifetime);

    [[nodiscard]] const std::string& uuid() const { return id; }
    [[nodiscard]] const std::string& command() const { return commandIdentifier; }

    // From the command's side, any thread. Each is ignored once finished.
    void running();
    // A fraction 0..1; a lower value than the last one, or NaN, is not sent.
    void progress(double fraction, std::optional<Clock::duration> remaining = std::nullopt);
    void intermediate(const google::protobuf::Message& response);
    void succeed(const google::protobuf::Message& responses);
    void fail(const grpc::Status& error);

    // What CancelController and PauseController reach: empty when the command
    // cannot do it. Called without the execution's lock held. Pause and resume
    // answer whether they took effect; the execution is paused only when so.
    void allowCancel(std::function<void()> cancel);
    void allowPause(std::function<bool()> pause, std::function<bool()> resume);

    // Refused: the command would not pause or resume now (its run had ended).
    enum class Outcome { Done, NotSupported, WrongState, Finished, Refused };
    Outcome cancel();
    Outcome pause();
    Outcome resume();
    [[nodiscard]] bool paused() const;

    // The Info, Intermediate and Result calls of the wire.
    void subscribeInfo(const CallPointer& call);
    void subscribeIntermediate(const CallPointer& call);
    void answerResult(const CallPointer& call);

    [[nodiscard]] bool finished() const;
    [[nodiscard]] bool expired(Clock::time_point now) const;
    // The lifetime as the confirmation gives it. While the command runs it is
    // kept at least its first lifetime ahead, so a long run never reads 0.
    [[nodiscard]] Clock::duration lifetimeLeft(Clock::time_point now) const;

private:
    void fillInfo(google::protobuf::Message& info, Clock::time_point now) const;
    void publishInfo();
    void finish(ExecutionStatus status);
    // Pause (true) and Resume (false) alike.
    Outcome setPaused(bool paused);

    const std::string commandIdentifier;
    const std::string id;
    mutable std::mutex lock;
    ExecutionStatus status = ExecutionStatus::Waiting;
    double fraction = 0.0;
    std::optional<Clock::duration> remaining;
    Clock::time_point remainingAt;
    const Clock::duration firstLifetime;
    // Only ever moves later; moved on by reading it while the command runs.
    mutable Clock::time_point expiry;
    void keepAhead(Clock::time_point now) const;
    std::unique_ptr<google::protobuf::Message> lastIntermediate;
    std::unique_ptr<google::protobuf::Message> result;
    grpc::Status error;
    std::function<void()> canceller;
    std::function<bool()> pauser;
    std::function<bool()> resumer;
    bool isPaused = false;
    std::vector<CallPointer> infoCalls;
    std::vector<CallPointer> intermediateCalls;
};

using ExecutionPointer = std::shared_ptr<Execution>;

class Executions {
public:
    // A new execution of `command` (its fully qualified identifier).
    ExecutionPointer start(const std::string& command, Execution::Clock::duration lifetime);
    // The execution of `command` with `uuid`, null when there is none (or no
    // longer). An empty `command` matches any.
    [[nodiscard]] ExecutionPointer find(const std::string& command, const std::string& uuid);
    [[nodiscard]] std::vector<ExecutionPointer> running();
    // Tells `listener` whenever the set of paused executions changes.
    void setPauseListener(std::function<void()> listener);
    void pausesChanged();

private:
    std::mutex lock;
    std::map<std::string, ExecutionPointer> byUuid;
    std::function<void()> pauseListener;
};


} // namespace sila
