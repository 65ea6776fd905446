// Who gives the commands on this thread, and from where: the desktop user at
// the program's screen or at dosel-run, or a remote caller of the HTTP
// interface or the SiLA 2 server with its identity and address. A remote call
// names its caller for the time of the call (CallerScope) on the thread that
// runs it; outside one, the caller is the process's own.
#pragma once

#include <string>
#include <string_view>

namespace cmd {

enum class Origin { Screen, DoselRun, Http, Sila };

struct Caller {
    Origin origin = Origin::Screen;
    std::string who;
    std::string address; // remote callers only
};

[[nodiscard]] std::string_view originName(Origin origin);

// The process's own caller: the desktop user, at the screen or, for
// dosel-run, at its command line.
void setLocalOrigin(Origin origin);
[[nodiscard]] Caller localCaller();
[[nodiscard]] const Caller& currentCaller();

class CallerScope {
public:
    explicit CallerScope(Caller caller);
    ~CallerScope();
    CallerScope(const CallerScope&) = delete;
    CallerScope& operator=(const CallerScope&) = delete;

private:
    const Caller* outer;
    Caller own;
};

} // namespace cmd
