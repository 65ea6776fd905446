// What a toolkit view implements to show the layer's windows. The layer keeps
// every control's state and tells the view what changed; the view forwards the
// operator's input through operator_input.h. Without a view (tests) the
// headless driver in headless.h stands in.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/ui.h"

namespace ui {

class View {
public:
    virtual ~View() = default;

    // A main window or dialog with all its controls now exists in the layer.
    virtual void windowCreated(Handle window) = 0;
    virtual void windowDestroyed(Handle window) = 0;
    // A control created after its dialog (the progress bar of the Init window).
    virtual void controlCreated(Handle control) = 0;
    // Text, items, selection, check mark, enabled, read-only, range or position changed.
    virtual void controlChanged(Handle control) = 0;
    virtual void windowTextChanged(Handle window) = 0;
    virtual void geometryChanged(Handle window) = 0;
    virtual void focusChanged(Handle control) = 0;
    virtual void bringToFront(Handle window) = 0;

    // Painting happens when the view asks for it (ui::detail::paint).
    virtual void invalidate(Handle window, const Rect* clientPixels) = 0;
    virtual void drawRectangle(Handle window, Rect clientPixels, Color fill) = 0;
    virtual void drawPolyline(Handle window, std::span<const Point> clientPixels, Color color) = 0;
    virtual void drawText(Handle window, Rect clientPixels, std::string_view text, Color color) = 0;
    virtual bool saveImage(Handle window, Rect clientPixels, std::string_view path) = 0;

    // Modal: the layer's queue keeps being served while they are up.
    virtual int showMessageBox(Handle owner, std::string_view text, std::string_view caption,
                               BoxButtons buttons) = 0;
    // `start`: a file to select, or a folder to start in.
    virtual FileDialogResult showFileDialog(Handle owner, std::string_view filter, bool save,
                                            std::string_view startPath) = 0;
    virtual void openDocument(std::string_view path, DocumentFailed failed) = 0;
    virtual void setClipboardText(std::string_view text) = 0;
    virtual Rect workArea() = 0;

    // Runs until quit(); serves the layer's queue whenever ui::detail::wakeFd() is readable.
    virtual int runMessageLoop() = 0;
    virtual void quit(int exitCode) = 0;
};

// nullptr: headless.
void setView(View* view);
View* view();

// Runs the message loop: the view's, or, headless, until the quit message.
int runMessageLoop();

// The message loop's key rule: called for every key-down before the key is
// processed further.
using KeyDownHook = void (*)(int virtualKey);
void setKeyDownHook(KeyDownHook hook);

// Called on the UI thread after each piece of its work that can change what
// another thread of the program acts on: a command (WM_COMMAND: a click, an
// edit, a menu item), a window opened or closed, a call run for another
// thread. The communication thread's rest ends on it.
using ActivityListener = void (*)();
void setActivityListener(ActivityListener listener);

namespace detail {
void noteActivity();
// Readable while messages wait; the view watches it (no allocation by posters).
int wakeFd();
// Handles every queued message and sent request; returns how many.
int serveQueue();
// Sleeps until wakeFd() is readable or `most` has passed (nullopt: no limit).
void awaitWake(std::optional<std::chrono::steady_clock::duration> most);
// Sends WM_PAINT to the window; drawRectangle calls during it reach the view.
void paint(Handle window);
} // namespace detail

} // namespace ui
