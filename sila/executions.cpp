/*
 * Keeps the state of long-running commands and passes it to the calls that follow them. Executions
 * makes each Execution and finds it again by UUID; the command's side drives it through running(),
 * progress() and intermediate() to succeed() or fail(), which both end in finish(). Each Execution
 * guards its state with its own lock and takes nothing more once its status is past Running, so
 * the numeric order of ExecutionStatus matters. Executions asks its entries for their state while
 * holding its own lock, so the order is registry first, then execution; taking them the other way
 * round could deadlock.
 */
#include "sila/executions.h"

#include <algorithm>
#include <cmath>

#include "SiLAFramework.pb.h"
#include "sila/server_identity.h"
#include "sila/sila_error.h"

namespace sila {

namespace {

namespace fw = sila2::org::silastandard;

// A finished execution's result stays to be fetched at least this long.
constexpr Execution::Clock::duration keptAfterEnd = std::chrono::minutes(10);

// A negative value, such as an estimate that has run over, becomes zero. 2.5 s is split into 2
// seconds and 500000000 nanos.
void setDuration(fw::Duration& out, Execution::Clock::duration value) {
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(value, {}));
    out.set_seconds(static_cast<std::int64_t>(nanos.count() / 1000000000));
    out.set_nanos(static_cast<std::int32_t>(nanos.count() % 1000000000));
}

void dropEnded(std::vector<CallPointer>& calls) {
    std::erase_if(calls, [](const CallPointer& call) { return call->ended(); });
}

} // namespace

Execution::Execution(std::string command, std::string uuid, Clock::duration lifetime)
    : commandIdentifier(std::move(command)), id(std::move(uuid)), firstLifetime(lifetime), expiry(Clock::now() + lifetime) {}

// The lock must be held: this moves expiry although it is const. With a lifetime of 60 s, a look
// 50 s after the start moves the expiry from 60 s to 110 s. After the end it stays where finish()
// put it.
void Execution::keepAhead(Clock::time_point now) const {
    if (status <= ExecutionStatus::Running) expiry = std::max(expiry, now + firstLifetime);
}

// The message must be an ExecutionInfo, as the cast is unchecked, and the status is cast by
// number, so both enums have to agree. The estimate counts down between updates: 10 s given 4 s
// ago is sent as 6 s.
void Execution::fillInfo(google::protobuf::Message& message, Clock::time_point now) const {
    auto& info = static_cast<fw::ExecutionInfo&>(message);
    keepAhead(now);
    info.set_commandstatus(static_cast<fw::ExecutionInfo::CommandStatus>(status));
    info.mutable_progressinfo()->set_value(fraction);
    if (remaining) setDuration(*info.mutable_estimatedremainingtime(), *remaining - (now - remainingAt));
    setDuration(*info.mutable_updatedlifetimeofexecution(), expiry - now);
}

// Sent with the lock held, so two updates reach a client in their order.
void Execution::publishInfo() {
    fw::ExecutionInfo info;
    fillInfo(info, Clock::now());
    dropEnded(infoCalls);
    for (const CallPointer& call : infoCalls) call->send(info);
}

void Execution::running() {
    std::unique_lock held(lock);
    if (status != ExecutionStatus::Waiting) return;
    status = ExecutionStatus::Running;
    publishInfo();
}

void Execution::progress(double value, std::optional<Clock::duration> left) {
    std::unique_lock held(lock);
    // NaN (a share of nothing) kept as the fraction would let every later
    // value through, lower ones too.
    if (status > ExecutionStatus::Running || std::isnan(value)) return;
    value = std::clamp(value, 0.0, 1.0);
    // An equal value passes, so a new time estimate can be sent without any progress.
    if (value < fraction) return;
    // Progress implies running, so a command may report it without calling running() first.
    if (status == ExecutionStatus::Waiting) status = ExecutionStatus::Running;
    fraction = value;
    // Without a new estimate the earlier one stays and keeps counting down.
    if (left) {
        remaining = left;
        remainingAt = Clock::now();
    }
    publishInfo();
}

void Execution::intermediate(const google::protobuf::Message& response) {
    std::unique_lock held(lock);
    if (status > ExecutionStatus::Running) return;
    // Kept for clients that subscribe later; New() makes an empty message of the same concrete
    // type.
    lastIntermediate.reset(response.New());
    lastIntermediate->CopyFrom(response);
    dropEnded(intermediateCalls);
    for (const CallPointer& call : intermediateCalls) call->send(response);
}

// Called with the lock held and with result or error already stored, since answerResult() goes by
// the status alone.
void Execution::finish(ExecutionStatus end) {
    // Set before fillInfo() below, which would otherwise still push the expiry ahead as for a
    // running command.
    status = end;
    if (end == ExecutionStatus::FinishedSuccessfully) fraction = 1.0;
    remaining = Clock::duration::zero();
    remainingAt = Clock::now();
    // With a lifetime of 60 s and an end after 20 s, the expiry becomes 620 s instead of 60 s; a
    // later expiry is left alone.
    expiry = std::max(expiry, Clock::now() + keptAfterEnd);
    canceller = nullptr;
    pauser = nullptr;
    resumer = nullptr;
    isPaused = false;
    fw::ExecutionInfo info;
    fillInfo(info, Clock::now());
    for (const CallPointer& call : infoCalls) {
        call->send(info);
        call->end(grpc::Status::OK);
    }
    for (const CallPointer& call : intermediateCalls) call->end(grpc::Status::OK);
    infoCalls.clear();
    intermediateCalls.clear();
}

void Execution::succeed(const google::protobuf::Message& responses) {
    std::unique_lock held(lock);
    if (status > ExecutionStatus::Running) return;
    result.reset(responses.New());
    result->CopyFrom(responses);
    finish(ExecutionStatus::FinishedSuccessfully);
}

void Execution::fail(const grpc::Status& failure) {
    std::unique_lock held(lock);
    if (status > ExecutionStatus::Running) return;
    error = failure;
    finish(ExecutionStatus::FinishedWithError);
}

void Execution::allowCancel(std::function<void()> cancel) {
    std::lock_guard held(lock);
    canceller = std::move(cancel);
}

void Execution::allowPause(std::function<bool()> pause, std::function<bool()> resume) {
    std::lock_guard held(lock);
    pauser = std::move(pause);
    resumer = std::move(resume);
}

Execution::Outcome Execution::cancel() {
    std::unique_lock held(lock);
    if (status > ExecutionStatus::Running) return Outcome::Finished;
    if (!canceller) return Outcome::NotSupported;
    // Copied because finish() clears the member, possibly while the call runs. The lock is let go
    // first, as the command may call fail() from inside it and the mutex is not recursive. Done
    // means that the command was asked, not that it has ended.
    const std::function<void()> call = canceller;
    held.unlock();
    call();
    return Outcome::Done;
}

Execution::Outcome Execution::pause() { return setPaused(true); }

Execution::Outcome Execution::resume() { return setPaused(false); }

Execution::Outcome Execution::setPaused(bool paused) {
    std::unique_lock held(lock);
    if (status > ExecutionStatus::Running) return Outcome::Finished;
    const std::function<bool()> call = paused ? pauser : resumer;
    if (!call) return Outcome::NotSupported;
    if (isPaused == paused) return Outcome::WrongState;
    held.unlock();
    // The command decides; the flag follows what it did, never ahead of it.
    if (!call()) return Outcome::Refused;
    held.lock();
    // The command may have ended while the lock was free; setting the flag then would leave a
    // finished execution reading as paused.
    if (status > ExecutionStatus::Running) return Outcome::Finished;
    isPaused = paused;
    return Outcome::Done;
}

bool Execution::paused() const {
    std::lock_guard held(lock);
    return isPaused;
}

void Execution::subscribeInfo(const CallPointer& call) {
    std::unique_lock held(lock);
    fw::ExecutionInfo info;
    fillInfo(info, Clock::now());
    // The current state is sent and the call listed under one lock, so no change can slip between
    // the two. A finished execution sends its last state and closes the call.
    call->send(info);
    if (status > ExecutionStatus::Running) {
        call->end(grpc::Status::OK);
        return;
    }
    dropEnded(infoCalls);
    infoCalls.push_back(call);
}

void Execution::subscribeIntermediate(const CallPointer& call) {
    std::unique_lock held(lock);
    if (status > ExecutionStatus::Running) {
        held.unlock();
        call->end(grpc::Status::OK);
        return;
    }
    dropEnded(intermediateCalls);
    intermediateCalls.push_back(call);
    // The newcomer gets the latest response at once; earlier ones are not kept.
    if (lastIntermediate) call->send(*lastIntermediate);
}

void Execution::answerResult(const CallPointer& call) {
    std::unique_lock held(lock);
    if (status == ExecutionStatus::FinishedSuccessfully) {
        // Copied under the lock so that the reply goes out without holding it.
        std::unique_ptr<google::protobuf::Message> copy(result->New());
        copy->CopyFrom(*result);
        held.unlock();
        call->reply(*copy);
    } else if (status == ExecutionStatus::FinishedWithError) {
        const grpc::Status failure = error;
        held.unlock();
        call->end(failure);
    } else {
        held.unlock();
        call->end(frameworkError(FrameworkError::CommandExecutionNotFinished,
                                 "The command has not finished: its result is not there yet."));
    }
}

bool Execution::finished() const {
    std::lock_guard held(lock);
    return status > ExecutionStatus::Running;
}

bool Execution::expired(Clock::time_point now) const {
    std::lock_guard held(lock);
    // Only a finished execution can expire, so a long run is never swept away by start().
    return status > ExecutionStatus::Running && now >= expiry;
}

Execution::Clock::duration Execution::lifetimeLeft(Clock::time_point now) const {
    std::lock_guard held(lock);
    keepAhead(now);
    return expiry - now;
}

ExecutionPointer Executions::start(const std::string& command, Execution::Clock::duration lifetime) {
    auto execution = std::make_shared<Execution>(command, randomUuid(), lifetime);
    const auto now = Execution::Clock::now();
    std::lock_guard held(lock);
    // Expired entries are removed only here; until the next start they stay in the map, and find()
    // treats them as gone.
    std::erase_if(byUuid, [now](const auto& entry) { return entry.second->expired(now); });
    byUuid.emplace(execution->uuid(), execution);
    return execution;
}

ExecutionPointer Executions::find(const std::string& command, const std::string& uuid) {
    std::lock_guard held(lock);
    const auto found = byUuid.find(uuid);
    if (found == byUuid.end() || found->second->expired(Execution::Clock::now())) return nullptr;
    // A UUID that belongs to another command is answered like an unknown one.
    if (!command.empty() && found->second->command() != command) return nullptr;
    return found->second;
}

// Includes executions that are still waiting, as it takes all that have not finished.
std::vector<ExecutionPointer> Executions::running() {
    std::lock_guard held(lock);
    std::vector<ExecutionPointer> out;
    for (const auto& [uuid, execution] : byUuid)
        if (!execution->finished()) out.push_back(execution);
    return out;
}

void Executions::setPauseListener(std::function<void()> listener) {
    std::lock_guard held(lock);
    pauseListener = std::move(listener);
}

void Executions::pausesChanged() {
    std::function<void()> listener;
    {
        std::lock_guard held(lock);
        // Copied so that it runs without the registry lock and may itself call running() or
        // find().
        listener = pauseListener;
    }
    if (listener) listener();
}

} // namespace sila
