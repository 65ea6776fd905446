// A program of the project started as a child process, its standard output
// and error kept in files, waited for with a deadline.
#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

class ChildProgram {
  public:
    // Starts `program` with `arguments`; output goes to files in `directory`.
    ChildProgram(const std::string& program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& directory)
        : out_(directory / "child.out"), err_(directory / "child.err") {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        start(argv, -1, -1);
    }
    // Starts `argv` with its standard input and output on the given
    // descriptors (a pipe, a FIFO); standard error goes to `errPath`.
    ChildProgram(const std::vector<std::string>& argv, int in, int out, const std::filesystem::path& errPath)
        : err_(errPath) {
        start(argv, in, out);
    }
    ~ChildProgram() {
        if (pid_ > 0 && !exitCode_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    void signal(int number) const { kill(pid_, number); }

    // The exit code (128 + the signal for a signal death); nothing when it
    // still runs after `timeoutMs`.
    std::optional<int> wait(int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!exitCode_) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                exited_ = std::chrono::steady_clock::now();
                exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return exitCode_;
    }
    std::chrono::steady_clock::time_point exitedAt() const { return exited_; }

    std::string output() const { return read(out_); }
    std::string errors() const { return read(err_); }

  private:
    // Descriptors of -1: /dev/null for input, the output file for output.
    void start(const std::vector<std::string>& argv, int in, int out) {
        pid_ = fork();
        if (pid_ != 0) return;
        if (out < 0) out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0) in = open("/dev/null", O_RDONLY);
        const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::filesystem::path out_;
    std::filesystem::path err_;
    pid_t pid_ = -1;
    std::optional<int> exitCode_;
    std::chrono::steady_clock::time_point exited_{};
};
