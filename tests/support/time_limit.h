// Runs code that, when it goes wrong, would hang instead of fail: in a child
// process, killed once the time is up.
#pragma once

#include <chrono>
#include <csignal>
#include <optional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The exit code of work() run in a child process; nothing when the child did
// not end within limit (it is killed then) or ended by a signal.
template <typename Work>
std::optional<int> exitCodeWithin(std::chrono::seconds limit, Work&& work) {
    const pid_t child = fork();
    if (child == 0) _exit(work());
    if (child < 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}
