// The program binary started as a process, as an operator starts it, in an
// instance scope of its own (a start directory and a private runtime
// directory), so that copies running elsewhere on the machine neither hide it
// nor are hidden by it. Only async-signal-safe calls run between fork and exec.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_directory.h"


namespace program {

using namespace std::chrono_literals;

// A start directory and a runtime directory (0700) of one test.
class InstanceScope {
  public:
    InstanceScope() {
        std::filesystem::create_directory(startDirectory());
        std::filesystem::create_directory(runtimeDirectory());
        std::filesystem::permissions(runtimeDirectory(), std::filesystem::perms::owner_all);
    }
    std::filesystem::path startDirectory() const { return scratch.dir() / "start"; }
    std::filesystem::path runtimeDirectory() const { return scratch.dir() / "run"; }
    std::filesystem::path file(const char* name) const { return scratch.dir() / name; }

  private:
    ScratchDirectory scratch;
};

struct Launch {
    std::filesystem::path startDirectory;
    std::filesystem::path runtimeDirectory;
    std::string platform = "offscreen";
    std::string xDisplay; // for the xcb platform
    std::filesystem::path errorOutput;
};

inline Launch launchIn(const InstanceScope& scope, const char* errorFile = "stderr.txt") {
    return Launch{scope.startDirectory(), scope.runtimeDirectory(), "offscreen", {}, scope.file(errorFile)};
}

// The test's environment with the display and the instance scope replaced.
inline std::vector<std::string> environmentFor(const Launch& launch) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        if (name != "XDG_RUNTIME_DIR" && name != "QT_QPA_PLATFORM" && name != "DISPLAY" && name != "WAYLAND_DISPLAY")
            variables.push_back(variable);
    }
    variables.push_back("XDG_RUNTIME_DIR=" + launch.runtimeDirectory.string());
    variables.push_back("QT_QPA_PLATFORM=" + launch.platform);
    if (!launch.xDisplay.empty()) variables.push_back("DISPLAY=" + launch.xDisplay);
    return variables;
}

inline std::vector<char*> pointersTo(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

class ProgramProcess {
  public:
    explicit ProgramProcess(const Launch& launch) : errorPath(launch.errorOutput) {
        std::vector<std::string> environment = environmentFor(launch);
        std::vector<char*> envp = pointersTo(environment);
        const std::string start = launch.startDirectory.string();
        const int errorFd = ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        child = ::fork();
        if (child == 0) {
            // Started as from a shell: no signal blocked.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            if (::chdir(start.c_str()) != 0 || ::dup2(errorFd, STDERR_FILENO) < 0) _exit(127);
            char* const argv[] = {const_cast<char*>(DOSEL_BINARY), nullptr};
            ::execve(DOSEL_BINARY, argv, envp.data());
            _exit(127);
        }
        ::close(errorFd);
    }
    ~ProgramProcess() {
        if (!reaped && child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    pid_t pid() const { return child; }

    // Only ever this child: a failed fork must not signal every process.
    void terminate() const {
        if (child > 0 && !reaped) ::kill(child, SIGTERM);
    }

    bool running() const {
        if (reaped) return false;
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }

    // The program itself (not the child before its exec) has blocked SIGTERM.
    bool blocksTermination() const {
        std::error_code error;
        const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", error);
        if (error || exe != std::filesystem::canonical(DOSEL_BINARY)) return false;
        std::ifstream status("/proc/" + std::to_string(child) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigBlk:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
        return false;
    }

    // The socket in `directory` on which this process listens, once it does;
    // empty when it ends or `limit` passes first.
    std::filesystem::path endpointIn(const std::filesystem::path& directory, std::chrono::milliseconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (running() && std::chrono::steady_clock::now() < deadline) {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(directory, error))
                if (entry.is_socket() && listenerOf(entry.path()) == child) return entry.path();
            std::this_thread::sleep_for(20ms);
        }
        return {};
    }

    // The exit code, or -1 when the process did not end in time (it is then
    // killed); 128 + the signal when a signal ended it.
    int exitCodeWithin(std::chrono::milliseconds limit) {
        if (child <= 0) return -1;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(child, &status, WNOHANG) == child) {
                reaped = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    std::string errorOutput() const { return ScratchDirectory::readFile(errorPath); }

    // The process listening on a socket, or 0.
    static pid_t listenerOf(const std::filesystem::path& socketPath) {
        // Not blocking: a listener whose queue is full is no answer.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        ucred peer{};
        socklen_t size = sizeof peer;
        const bool answered = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                              ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
        ::close(fd);
        return answered ? peer.pid : 0;
    }

  private:
    std::filesystem::path errorPath;
    pid_t child = -1;
    bool reaped = false;
};

// A helper process, ended with `endSignal` and reaped when its owner goes.
struct HelperProcess {
    pid_t pid = -1;
    int endSignal = SIGKILL;
    HelperProcess() = default;
    explicit HelperProcess(int signal) : endSignal(signal) {}
    ~HelperProcess() {
        if (pid > 0) {
            ::kill(pid, endSignal);
            ::waitpid(pid, nullptr, 0);
        }
    }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;
};

// An X server of its own (Xvfb on the first free display number).
class VirtualDisplay {
  public:
    VirtualDisplay() {
        int ready[2];
        if (::pipe(ready) != 0) return;
        const std::string fd = std::to_string(ready[1]);
        const int quiet = ::open("/dev/null", O_WRONLY);
        server.pid = ::fork();
        if (server.pid == 0) {
            ::close(ready[0]);
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "800x600x24",
                     static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(quiet);
        ::close(ready[1]);
        // Xvfb writes the display number once it accepts clients.
        std::string number;
        pollfd wait{ready[0], POLLIN, 0};
        char c = 0;
        while (::poll(&wait, 1, 20000) == 1 && ::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(ready[0]);
        if (!number.empty() && c == '\n') displayName = ":" + number;
    }
    // ":N", or empty when the server did not start.
    const std::string& name() const { return displayName; }
    // Ends the server at once, as a crash of it would: every client's
    // connection breaks.
    void kill() {
        if (server.pid <= 0) return;
        ::kill(server.pid, SIGKILL);
        ::waitpid(server.pid, nullptr, 0);
        server.pid = -1;
    }

  private:
    HelperProcess server{SIGTERM};
    std::string displayName;
};

// A process of another user listening on `socketPath`: bound there with this
// process's rights (the directory is private), listening as `user`.
class ForeignListener {
  public:
    ForeignListener(const std::filesystem::path& socketPath, const passwd& user) {
        const uid_t uid = user.pw_uid;
        const gid_t gid = user.pw_gid;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        int ready[2];
        if (::pipe(ready) != 0) return;
        listener.pid = ::fork();
        if (listener.pid == 0) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            // The credentials a client sees are those of the listen() call.
            const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                            ::setresgid(gid, gid, gid) == 0 && ::setresuid(uid, uid, uid) == 0 && ::listen(fd, 8) == 0;
            const char answer = ok ? 'L' : 'F';
            if (::write(ready[1], &answer, 1) != 1) _exit(1);
            for (;;) ::close(::accept(fd, nullptr, nullptr));
        }
        ::close(ready[1]);
        char answer = 0;
        listening = ::read(ready[0], &answer, 1) == 1 && answer == 'L';
        ::close(ready[0]);
    }
    bool listens() const { return listening; }
    pid_t pid() const { return listener.pid; }

  private:
    HelperProcess listener;
    bool listening = false;
};

} // namespace program
