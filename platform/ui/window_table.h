// The layer's record of every window and control. Internal to platform/ui and
// its views.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/headless.h"
#include "platform/ui/ui.h"

namespace ui::detail {

enum class WindowType { Main, Dialog, Control };

// Frame of a captioned window around its client area, in pixels.
inline constexpr int frameBorder = 3;
inline constexpr int captionHeight = 23;
inline constexpr int menuHeight = 20;
inline constexpr int defaultTextLimit = 30000;

struct WindowRecord {
    Handle handle = nullHandle;
    Handle parent = nullHandle; // the owner of a dialog, the dialog of a control
    WindowType type = WindowType::Control;
    WindowProc proc = nullptr;
    const DialogTemplate* dialogTemplate = nullptr;
    std::string className;
    std::vector<Menu> menus;

    ControlKind kind = ControlKind::Text;
    int id = -1;
    unsigned styles = 0;
    std::string text;
    std::string accessibleName; // empty: the control's own text names it
    int textLimit = defaultTextLimit;
    bool readOnly = false;
    bool enabled = true;
    bool fixedFont = false;
    int selStart = 0;
    int selEnd = 0;
    // A digits-only edit that refused a character: the balloon at it, and how
    // many refusals it has said, so a view shows it again at each. Until the
    // operator deletes, leaves the field or the program sets its text, the
    // field takes no more characters: digits typed after the refused one
    // would make another number ("600,5" is not 6005).
    std::string balloon;
    unsigned refusals = 0;
    std::vector<std::string> items;
    int curSel = -1;
    bool checked = false;
    int progressLow = 0, progressHigh = 100, progressStep = 10, progressPos = 0;

    Rect rect; // outer, pixels: on the screen for windows, in the parent's client area for controls
    std::vector<Handle> children; // controls, template order
    std::vector<Handle> owned;    // dialogs owned by this window

    std::vector<headless::PaintedRect> backing;
    std::vector<headless::PaintedLine> lines;
    std::vector<headless::PaintedText> texts;
    int paintCount = 0;
    bool paintPending = false;
};

// The table lock guards the map itself; a record's fields are touched on the
// UI thread only, except handle, parent and id, which never change.
std::mutex& tableLock();
WindowRecord* find(Handle window); // takes the lock; UI thread may use the pointer freely
WindowRecord* findControl(Handle window);
WindowRecord& add(std::unique_ptr<WindowRecord> record);
void remove(Handle window);
Handle newHandle();
// Any thread: the dialog's control with this id, or nullHandle.
Handle childWithId(Handle dialog, int id);
std::vector<Handle> allTopLevel();

// Sends WM_COMMAND with the control's notification to its dialog.
void notify(const WindowRecord& control, unsigned code);
// Built-in handling of messages addressed to a control.
LResult controlProc(WindowRecord& control, unsigned message, WParam wParam, LParam lParam);
// Tells the view that a control changed.
void changed(const WindowRecord& control);

bool isFocusable(const WindowRecord& control);
Rect clientRect(const WindowRecord& window);

// Pending paints of windows without a view; handled by the headless pump.
void paintPendingWindows();

} // namespace ui::detail
