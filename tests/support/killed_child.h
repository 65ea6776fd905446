// A helper program started as a child, left to work for a random moment once
// it said that it runs (one byte on its standard output), then killed with
// SIGKILL: what a crash or power loss in the middle of its work leaves.
#pragma once

#include <chrono>
#include <csignal>
#include <poll.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// False when the program did not start or did not die of the kill.
inline bool runAndKill(const char* program, const char* argument, int maxMicroseconds, std::mt19937& random) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execl(program, program, argument, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    pollfd started{fds[0], POLLIN, 0};
    char byte = 0;
    const bool running = poll(&started, 1, 20000) == 1 && read(fds[0], &byte, 1) == 1;
    close(fds[0]);
    if (running) std::this_thread::sleep_for(std::chrono::microseconds(random() % static_cast<unsigned>(maxMicroseconds)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    return running && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}
