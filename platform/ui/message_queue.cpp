// The UI thread's queue: posted messages from any thread, messages sent and
// boxes asked for by other threads. A fixed ring, so posting never allocates
// (the communication thread posts every pass).
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

#include "platform/ui/view.h"
#include "platform/ui/window_table.h"

namespace ui {

namespace detail {
int showBoxOnUiThread(Handle owner, std::string_view text, std::string_view caption, BoxButtons buttons);
void markQuit(int exitCode);
bool operatorDialogUp();
} // namespace detail

namespace {

// A request from another thread that waits for its answer.
struct Waiter {
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    LResult result = 0;

    void finish(LResult value) {
        std::lock_guard guard(lock);
        result = value;
        done = true;
        answered.notify_one();
    }
    LResult wait() {
        std::unique_lock guard(lock);
        answered.wait(guard, [this] { return done; });
        return result;
    }
};

// A function another thread asked the UI thread to run. Shared, because the
// caller may stop waiting before the UI thread comes to it.
struct CallRequest {
    enum class State { Queued, Running, Done, DialogOpen, NotServing, Abandoned };
    std::mutex lock;
    std::condition_variable changed;
    State state = State::Queued;
    void (*call)(void*) = nullptr;
    void* context = nullptr;

    void settle(State to) {
        std::lock_guard guard(lock);
        state = to;
        changed.notify_one();
    }
};

struct BoxRequest {
    Handle owner;
    std::string_view text;
    std::string_view caption;
    BoxButtons buttons;
};

struct QueuedMessage {
    Handle window = nullHandle;
    unsigned message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
    Waiter* waiter = nullptr;   // a sent message or a box
    BoxRequest* box = nullptr;  // a box asked for by another thread
    std::shared_ptr<CallRequest> call; // a function run for another thread
    bool quit = false;
};

constexpr int queueCapacity = 4096;

struct Queue {
    std::mutex lock;
    std::array<QueuedMessage, queueCapacity> slots{};
    int head = 0;
    int tail = 0;
    int wakeFd = -1;
    std::atomic<bool> servingOthers{true};
    std::thread::id uiThread;
    // Nonzero while the UI thread waits for a condition (pumpUntil,
    // serveWhile) rather than for its queue alone.
    std::atomic<int> conditionWaits{0};
};

Queue& queue() {
    static Queue q;
    return q;
}

void wake(Queue& q) {
    const std::uint64_t one = 1;
    if (q.wakeFd >= 0 && write(q.wakeFd, &one, sizeof one) < 0) {
        // The counter is full only if nobody reads; the queue is served anyway.
    }
}

void drainWake(Queue& q) {
    std::uint64_t count = 0;
    if (q.wakeFd >= 0 && read(q.wakeFd, &count, sizeof count) < 0) {
        // Nothing was signalled.
    }
}

bool push(const QueuedMessage& item) {
    Queue& q = queue();
    {
        std::lock_guard guard(q.lock);
        const int next = (q.head + 1) % queueCapacity;
        if (next == q.tail) return false;
        q.slots[q.head] = item;
        q.head = next;
    }
    wake(q);
    return true;
}

bool pop(QueuedMessage& item) {
    Queue& q = queue();
    std::lock_guard guard(q.lock);
    if (q.head == q.tail) return false;
    item = q.slots[q.tail];
    q.tail = (q.tail + 1) % queueCapacity;
    return true;
}

LResult dispatch(Handle window, unsigned message, WParam wParam, LParam lParam) {
    detail::WindowRecord* record = detail::find(window);
    if (record == nullptr) return 0;
    if (record->type == detail::WindowType::Control) return detail::controlProc(*record, message, wParam, lParam);
    if (record->proc == nullptr) return defaultWindowProc(window, message, wParam, lParam);
    const LResult result = record->proc(window, message, wParam, lParam);
    if (message == WM_COMMAND || message == WM_INITDIALOG || message == WM_DESTROY) detail::noteActivity();
    return result;
}

void handle(const QueuedMessage& item) {
    if (item.quit) {
        detail::markQuit(static_cast<int>(item.wParam));
        if (View* v = view()) v->quit(static_cast<int>(item.wParam));
        return;
    }
    if (item.box != nullptr) {
        const int answer = detail::showBoxOnUiThread(item.box->owner, item.box->text, item.box->caption,
                                                     item.box->buttons);
        item.waiter->finish(answer);
        return;
    }
    if (item.call) {
        CallRequest& request = *item.call;
        {
            std::lock_guard guard(request.lock);
            if (request.state != CallRequest::State::Queued) return;
            // Never inside the nested loop of an operator's box or file
            // dialog: what the call changes would change under the operator.
            if (detail::operatorDialogUp()) {
                request.state = CallRequest::State::DialogOpen;
                request.changed.notify_one();
                return;
            }
            request.state = CallRequest::State::Running;
        }
        request.call(request.context);
        detail::noteActivity();
        request.settle(CallRequest::State::Done);
        return;
    }
    const LResult result = dispatch(item.window, item.message, item.wParam, item.lParam);
    if (item.waiter != nullptr) item.waiter->finish(result);
}

} // namespace

namespace detail {

void startQueue() {
    Queue& q = queue();
    q.uiThread = std::this_thread::get_id();
    q.servingOthers = true;
    if (q.wakeFd < 0) q.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

// Answers every waiting request with 0 and refuses new ones, so no other thread
// stays blocked on a UI thread that no longer serves it.
void stopServingOthers() {
    Queue& q = queue();
    q.servingOthers = false;
    QueuedMessage item;
    while (pop(item)) {
        if (item.call) item.call->settle(CallRequest::State::NotServing);
        else if (item.waiter != nullptr) item.waiter->finish(0);
    }
}

void discardQueue() {
    stopServingOthers();
}

int wakeFd() { return queue().wakeFd; }

void awaitWake(std::optional<std::chrono::steady_clock::duration> most) {
    pollfd fd{queue().wakeFd, POLLIN, 0};
    if (!most) {
        ppoll(&fd, 1, nullptr, nullptr);
        return;
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*most).count();
    const timespec left{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    ppoll(&fd, 1, &left, nullptr);
}

int serveQueue() {
    drainWake(queue());
    int handled = 0;
    QueuedMessage item;
    while (pop(item)) {
        handle(item);
        ++handled;
    }
    return handled;
}

int askUiThreadForBox(Handle owner, std::string_view text, std::string_view caption, BoxButtons buttons) {
    Queue& q = queue();
    if (!q.servingOthers) return buttons == BoxButtons::Ok ? IDOK : IDCANCEL;
    Waiter waiter;
    BoxRequest request{owner, text, caption, buttons};
    QueuedMessage item;
    item.waiter = &waiter;
    item.box = &request;
    if (!push(item)) return IDOK;
    return static_cast<int>(waiter.wait());
}

} // namespace detail

bool onUiThread() { return queue().uiThread == std::this_thread::get_id(); }

bool postMessage(Handle window, unsigned message, WParam wParam, LParam lParam) {
    if (detail::find(window) == nullptr) return false;
    QueuedMessage item;
    item.window = window;
    item.message = message;
    item.wParam = wParam;
    item.lParam = lParam;
    return push(item);
}

LResult sendMessage(Handle window, unsigned message, WParam wParam, LParam lParam) {
    if (onUiThread()) return dispatch(window, message, wParam, lParam);
    if (detail::find(window) == nullptr || !queue().servingOthers) return 0;
    Waiter waiter;
    QueuedMessage item;
    item.window = window;
    item.message = message;
    item.wParam = wParam;
    item.lParam = lParam;
    item.waiter = &waiter;
    if (!push(item)) return 0;
    return waiter.wait();
}

CallOutcome runOnUiThread(void (*call)(void* context), void* context, int timeoutMs) {
    if (detail::operatorDialogUp()) return CallOutcome::DialogOpen;
    if (onUiThread()) {
        call(context);
        return CallOutcome::Done;
    }
    if (!queue().servingOthers) return CallOutcome::NotServing;
    auto request = std::make_shared<CallRequest>();
    request->call = call;
    request->context = context;
    QueuedMessage item;
    item.call = request;
    if (!push(item)) return CallOutcome::NotServing;
    using State = CallRequest::State;
    std::unique_lock guard(request->lock);
    const auto settled = [&] { return request->state != State::Queued && request->state != State::Running; };
    if (!request->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), settled)) {
        // Not begun yet: it never will be. Begun: it runs to its end, and
        // its context must live until then.
        if (request->state == State::Queued) {
            request->state = State::Abandoned;
            return CallOutcome::TimedOut;
        }
        request->changed.wait(guard, settled);
    }
    switch (request->state) {
    case State::Done: return CallOutcome::Done;
    case State::DialogOpen: return CallOutcome::DialogOpen;
    default: return CallOutcome::NotServing;
    }
}

void postQuitMessage(int exitCode) {
    QueuedMessage item;
    item.quit = true;
    item.wParam = static_cast<WParam>(exitCode);
    push(item);
}

void wakeWaitingUiThread() {
    // Sequentially consistent with the waiter's mark: either it is seen here,
    // or the waiter marked itself after this thread's change and sees that.
    if (Queue& q = queue(); q.conditionWaits.load() > 0) wake(q);
}

ConditionWait::ConditionWait() { queue().conditionWaits.fetch_add(1); }
ConditionWait::~ConditionWait() { queue().conditionWaits.fetch_sub(1); }

void serveWhile(bool (*waiting)(void* context), void* context) {
    const ConditionWait marked;
    while (waiting(context)) {
        detail::serveQueue();
        if (waiting(context)) detail::awaitWake(std::nullopt);
    }
}

} // namespace ui
