/*
 * Passes lines from the threads that produce them to one detached writer through a bounded queue
 * under a single mutex. The first use of the queue starts the writer. Lines of both streams share
 * the queue and leave in the order they came. Before the process ends, drain gives the writer a
 * limited time to finish, since nothing joins it.
 */
#include "headless/output_queue.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utility>

namespace output_queue {

namespace {

struct Line {
    int fd = 1;
    std::string text;
};

// Left to the end of the process on purpose: its writer may still sit in a
// write to a reader that never reads when the program ends.
struct Queue {
    // Guards every field below; the lock is released only around the writes themselves.
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Line> lines;
    bool writing = false;
    std::array<std::size_t, 3> droppedByFd{};
    std::array<bool, 3> closed{};
    std::size_t droppedTotal = 0;
};

// False once the stream cannot take more (its reader went away).
bool writeAll(int fd, std::string_view text) {
    // A write may take only part of the text, so the rest is offered again; an interrupted one is
    // simply repeated.
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void writerLoop(Queue& queue) {
    std::unique_lock guard(queue.lock);
    for (;;) {
        queue.changed.wait(guard, [&] { return !queue.lines.empty(); });
        Line line = std::move(queue.lines.front());
        queue.lines.pop_front();
        const auto fd = static_cast<std::size_t>(line.fd);
        // Taken and zeroed under the lock, so each dropped line is reported once, ahead of the
        // next line of its stream.
        const std::size_t dropped = std::exchange(queue.droppedByFd[fd], 0);
        if (queue.closed[fd]) continue;
        queue.writing = true;
        // Without this a blocked write would keep the lock, and push would wait for the reader
        // after all.
        guard.unlock();
        bool open = true;
        if (dropped > 0)
            open = writeAll(line.fd, "dosel-run: " + std::to_string(dropped) +
                                         " lines of output dropped: the reader did not keep up\n");
        open = open && writeAll(line.fd, line.text);
        guard.lock();
        queue.writing = false;
        if (!open) queue.closed[fd] = true;
        queue.changed.notify_all();
    }
}

Queue& queue() {
    static Queue* const shared = [] {
        auto* made = new Queue;
        std::thread(writerLoop, std::ref(*made)).detach();
        return made;
    }();
    return *shared;
}

} // namespace

void push(int fd, std::string text) {
    if (fd != 1 && fd != 2) return;
    Queue& q = queue();
    {
        std::lock_guard guard(q.lock);
        if (q.closed[static_cast<std::size_t>(fd)]) return;
        if (q.lines.size() >= capacity) {
            // Counted for the stream of the line that goes, which may not be the stream of the new
            // one.
            ++q.droppedByFd[static_cast<std::size_t>(q.lines.front().fd)];
            ++q.droppedTotal;
            q.lines.pop_front();
        }
        q.lines.push_back({fd, std::move(text)});
    }
    q.changed.notify_all();
}

bool drain(int timeoutMs) {
    Queue& q = queue();
    std::unique_lock guard(q.lock);
    // An empty queue is not enough: the writer may have taken out the last line and still be
    // writing it.
    return q.changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                              [&] { return q.lines.empty() && !q.writing; });
}

std::size_t droppedCount() {
    Queue& q = queue();
    std::lock_guard guard(q.lock);
    return q.droppedTotal;
}

} // namespace output_queue
