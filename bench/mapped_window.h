// Waiting, from outside the program, for one of its top-level windows to be
// mapped on the X server: what the benchmarks that time or click the real
// program start from.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>

namespace bench {

// The window itself or, under a window manager that framed it, a window
// inside the frame; 0 when none is titled so.
inline Window titledWithin(Display* display, Window window, const char* title, int depth = 2) {
    char* name = nullptr;
    const bool match = XFetchName(display, window, &name) != 0 && name != nullptr && std::strcmp(name, title) == 0;
    if (name != nullptr) XFree(name);
    if (match) return window;
    if (depth == 0) return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) found = titledWithin(display, children[i], title, depth - 1);
    if (children != nullptr) XFree(children);
    return found;
}

struct MappedWindow {
    Window window = 0;      // 0: none by the deadline, or the program ended
    bool programEnded = false;
    int status = 0;         // the program's wait status when it ended
};

// The window titled `title` once it is mapped, unless the deadline passes or
// the program `child` ends first. The root window must already select
// SubstructureNotifyMask, before the program was started, so that no mapping
// is missed.
inline MappedWindow waitForMappedWindow(Display* display, const char* title,
                                        std::chrono::steady_clock::time_point deadline, pid_t child) {
    MappedWindow found;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(child, &found.status, WNOHANG) == child) {
            found.programEnded = true;
            return found;
        }
        if (XPending(display) == 0) {
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, 10);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != MapNotify) continue;
        found.window = titledWithin(display, event.xmap.window, title);
        if (found.window != 0) return found;
    }
    return found;
}

} // namespace bench
