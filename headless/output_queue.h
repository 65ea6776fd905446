// dosel-run's standard output and error, written by a thread of their own so
// that no reader can hold the run: a reader that stops reading fills the
// queue, whose oldest lines are then dropped and counted (the count is written
// once the reader takes lines again); a reader that goes away ends the
// writing on that stream, never the run. Nothing that queues ever waits for
// the writer.
#pragma once

#include <cstddef>
#include <string>

namespace output_queue {

// Lines kept for a reader that does not keep up.
inline constexpr std::size_t capacity = 1000;

// Queues `text` for standard output (fd 1) or standard error (fd 2). Any thread.
void push(int fd, std::string text);
// Waits at most `timeoutMs` until everything queued is written or can never
// be; true when nothing waits any more.
bool drain(int timeoutMs);
// Lines dropped so far because the queue was full.
std::size_t droppedCount();

} // namespace output_queue
