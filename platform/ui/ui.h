// The window layer the subsystems are written against: handles, window
// procedures, posted and sent messages, dialogs built from templates, controls
// with ids and notifications, message boxes, file dialogs and painting.
// No toolkit here: the control state lives in this layer, and a view (the Qt
// one, or none in tests) mirrors it and feeds the operator's input back in
// through operator_input.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ui {

// Never reused during a run: a message addressed to a window that was closed
// and opened again is lost.
using Handle = std::uint64_t;
inline constexpr Handle nullHandle = 0;

using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;
using WindowProc = LResult (*)(Handle, unsigned message, WParam, LParam);

// Message numbers.
inline constexpr unsigned WM_CREATE = 0x0001;
inline constexpr unsigned WM_DESTROY = 0x0002;
inline constexpr unsigned WM_CLOSE = 0x0010;
inline constexpr unsigned WM_PAINT = 0x000F;
inline constexpr unsigned WM_KEYDOWN = 0x0100;
inline constexpr unsigned WM_INITDIALOG = 0x0110;
inline constexpr unsigned WM_COMMAND = 0x0111;
inline constexpr unsigned WM_USER = 0x0400;
// Replace-selection insertion into an edit control: lParam points at a
// NUL-terminated text. Sent (not posted), so the pointer stays valid.
inline constexpr unsigned EM_REPLACESEL = 0x00C2;

// Notification codes (high word of wParam in WM_COMMAND).
inline constexpr unsigned BN_CLICKED = 0;
inline constexpr unsigned EN_SETFOCUS = 0x0100;
inline constexpr unsigned EN_KILLFOCUS = 0x0200;
inline constexpr unsigned EN_CHANGE = 0x0300;
inline constexpr unsigned EN_MAXTEXT = 0x0501;
inline constexpr unsigned CBN_SELCHANGE = 1;
inline constexpr unsigned LBN_SELCHANGE = 1;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_ESCAPE = 0x1B;

constexpr WParam makeWParam(unsigned low, unsigned high) {
    return static_cast<WParam>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16));
}
constexpr unsigned lowWord(WParam w) { return static_cast<unsigned>(w & 0xFFFFu); }
constexpr unsigned highWord(WParam w) { return static_cast<unsigned>((w >> 16) & 0xFFFFu); }

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

struct Color {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Color&) const = default;
};

struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

// ---- dialog templates (data in resources/) ----

enum class ControlKind { Text, GroupBox, Edit, PushButton, CheckBox, RadioButton, DropDownList, ListBox, ProgressBar };

// Style bits of controls and dialogs.
namespace style {
inline constexpr unsigned centre = 1u << 0;      // text: centred
inline constexpr unsigned right = 1u << 1;       // text or edit: right-aligned
inline constexpr unsigned readOnly = 1u << 2;    // edit
inline constexpr unsigned digitsOnly = 1u << 3;  // edit: refuses any other character, with a balloon
inline constexpr unsigned multiLine = 1u << 4;   // edit
inline constexpr unsigned vScroll = 1u << 5;
inline constexpr unsigned hScroll = 1u << 6;
inline constexpr unsigned autoVScroll = 1u << 7;
inline constexpr unsigned sorted = 1u << 8;      // list box
inline constexpr unsigned notify = 1u << 9;      // list box
inline constexpr unsigned border = 1u << 10;
inline constexpr unsigned groupStart = 1u << 11; // first radio button of a group
inline constexpr unsigned etched = 1u << 12;     // text drawn as an etched frame
// dialog styles
inline constexpr unsigned caption = 1u << 16;
inline constexpr unsigned systemMenu = 1u << 17; // has a close box
inline constexpr unsigned modalFrame = 1u << 18;
} // namespace style

struct ControlTemplate {
    ControlKind kind;
    int id;                 // -1 for labels and frames nobody addresses
    std::string_view text;
    int x, y, cx, cy;       // dialog units
    unsigned styles = 0;
    std::string_view accessibleName = {}; // for controls without a text of their own
};

struct DialogTemplate {
    std::string_view name;
    std::string_view caption;
    int x, y, cx, cy;       // dialog units
    unsigned styles;
    std::span<const ControlTemplate> controls;
};

// One dialog unit is 1.5 px across and 1.625 px down (the 8 pt dialog font at 96 dpi).
constexpr int dluToPixelsX(int dlu) { return (dlu * 3) / 2; }
constexpr int dluToPixelsY(int dlu) { return (dlu * 13) / 8; }

// The templates the program can create dialogs from, found by name.
void installDialogTemplates(std::span<const DialogTemplate* const> templates);
const DialogTemplate* findDialogTemplate(std::string_view name);

// ---- menus ----

struct MenuItem {
    std::string_view text; // "&New"; empty marks a separator
    int command;
    std::string_view shortcut = {}; // "Ctrl+O", in any window of the program; empty: none
};
struct Menu {
    std::string_view text; // "&Method"
    std::span<const MenuItem> items;
};

// ---- the layer's life ----

// The calling thread becomes the user-interface thread.
void initialise();
// Destroys every window and empties the queue; for tests and the end of the run.
void shutdown();
// Answers every sent message, box and call another thread waits for now as if
// no window existed, and every later one at once: for an end that serves no
// queue any more (exit() from a library, inside the message loop).
void stopServingOtherThreads();
bool onUiThread();

// ---- windows ----

// The main window: an empty frame carrying the menu. WM_CREATE runs inside.
Handle createMainWindow(std::string_view className, std::string_view title, std::span<const Menu> menus,
                        WindowProc proc, Rect outer);
// A modeless dialog from a template by name, owned by `owner`; WM_INITDIALOG
// runs inside, then the dialog is shown. nullHandle when the template is unknown.
Handle createDialog(std::string_view templateName, Handle owner, WindowProc proc);
// Destroys the window and its controls (and the dialogs it owns); WM_DESTROY runs inside.
void destroyWindow(Handle window);
bool isWindow(Handle window);
Handle dlgItem(Handle dialog, int id);
int controlId(Handle control);
Handle parentOf(Handle control);

// Any thread. False when the window does not exist (the message is lost).
bool postMessage(Handle window, unsigned message, WParam wParam, LParam lParam);
// On the UI thread: calls the procedure at once. From another thread: queues
// the message and waits until the UI thread has handled it (also while the UI
// thread sits in a message box). 0 when the window does not exist.
LResult sendMessage(Handle window, unsigned message, WParam wParam, LParam lParam);
enum class CallOutcome { Done, DialogOpen, TimedOut, NotServing };
// Runs `call` on the UI thread, in order with the messages queued before, and
// waits for it. Never inside an operator's box or file dialog: DialogOpen,
// and `call` does not run. TimedOut when the UI thread did not begin it
// within `timeoutMs` (it never will then); NotServing when the UI thread no
// longer serves.
CallOutcome runOnUiThread(void (*call)(void* context), void* context, int timeoutMs);
// While the operator has a box or a file dialog up, what it is ("the Open
// dialog"); empty otherwise. Any thread.
std::string operatorDialog();
// Ends the message loop with `exitCode`.
void postQuitMessage(int exitCode);
// What a window procedure leaves to the system: WM_CLOSE destroys the window.
LResult defaultWindowProc(Handle window, unsigned message, WParam wParam, LParam lParam);
// Keeps serving other threads' sent messages and boxes (and everything else
// queued) while `waiting` holds; for joining a thread that may be sending.
// Whoever ends the wait calls wakeWaitingUiThread() after.
void serveWhile(bool (*waiting)(void* context), void* context);
// Any thread, after changing what the UI thread may be waiting for: if it
// waits for a condition (serveWhile, headless::pumpUntil), it looks again.
// Costs nothing while it does not.
void wakeWaitingUiThread();
// Held by the UI thread for as long as it waits for a condition.
class ConditionWait {
  public:
    ConditionWait();
    ~ConditionWait();
    ConditionWait(const ConditionWait&) = delete;
    ConditionWait& operator=(const ConditionWait&) = delete;
};

void setWindowText(Handle window, std::string_view text);
// At most size-1 characters and a NUL; returns the length copied.
int getWindowText(Handle window, char* buffer, int size);
std::string windowText(Handle window);

Rect windowRect(Handle window); // outer rectangle in pixels
void moveWindow(Handle window, Rect outer);
// The area a maximised main window may take (the screen less panels).
Rect workArea();

void enableWindow(Handle window, bool enabled);
bool isEnabled(Handle window);
void showWindow(Handle window);
void bringToFront(Handle window);

void setFocus(Handle window);
Handle focus();

// ---- controls ----

// edit
void setTextLimit(Handle edit, int limit);
int textLimit(Handle edit);
void setReadOnly(Handle edit, bool readOnly);
bool isReadOnly(Handle edit);
void setSelection(Handle edit, int start, int end); // end -1: to the end of the text
void replaceSelection(Handle edit, std::string_view text);
// Cuts the selection to the clipboard.
void cut(Handle edit);
// The balloon at a digits-only edit that refused what the operator typed
// ("You can only type a number here" and, on a line of its own, "Press
// Backspace to type on"), empty when none is up.
std::string balloonText(Handle edit);
void setFixedPitchFont(Handle control);
bool hasFixedPitchFont(Handle control);

// buttons
void setCheck(Handle button, bool checked);
bool isChecked(Handle button);

// drop-down lists and list boxes; index -1 means no selection
int addString(Handle list, std::string_view text); // sorted list boxes insert in order
void deleteString(Handle list, int index);
void resetContent(Handle list);
int itemCount(Handle list);
std::string itemText(Handle list, int index);
void setCurSel(Handle list, int index); // raises no notification
int curSel(Handle list);

// progress bar
void setProgressRange(Handle bar, int low, int high);
void setProgressStep(Handle bar, int step);
void stepProgress(Handle bar);
int progressPosition(Handle bar);
int progressHigh(Handle bar);
// A control created by the window procedure itself; rectangle in client pixels.
Handle createProgressBar(Handle dialog, Rect clientPixels);

// ---- painting ----

// Asks for WM_PAINT; a null rectangle means the whole client area. Without
// erasing, what the paint procedure does not draw keeps what it showed.
void invalidateRect(Handle window, const Rect* clientPixels, bool erase);
// Inside WM_PAINT: a rectangle outlined one pixel black and filled.
void drawRectangle(Handle window, Rect clientPixels, Color fill);
// Inside WM_PAINT: a line one pixel wide through the points.
void drawPolyline(Handle window, std::span<const Point> clientPixels, Color color);
// Inside WM_PAINT: one line of text in the dialog font from the rectangle's
// top left, cut at its edges.
void drawText(Handle window, Rect clientPixels, std::string_view text, Color color);
// What the window shows within the rectangle, as a PNG file. False without a
// screen to take it from, or when the file could not be written.
bool saveWindowImage(Handle window, Rect clientPixels, std::string_view path);

// ---- boxes and dialogs ----

enum class BoxButtons { Ok, YesNoCancel };
// Any thread; from another thread the UI thread shows it while the caller waits.
int messageBox(Handle owner, std::string_view text, std::string_view caption, BoxButtons buttons = BoxButtons::Ok);

struct FileDialogResult {
    bool accepted = false;
    std::string path;  // full path
    std::string title; // file name with extension
};
// filter e.g. "*.pmf", or patterns separated by ';' that are filters of their
// own ("*.csv;*.xlsx"). The dialog starts at `startPath` (the last file) when
// given, else in the folder of the file last chosen in a file dialog of this
// run, else in ~/Documents or the home folder. Save asks before overwriting an
// existing file.
FileDialogResult openFileDialog(Handle owner, std::string_view filter, std::string_view startPath = {});
FileDialogResult saveFileDialog(Handle owner, std::string_view filter, std::string_view startPath = {});

// Opens a document with the desktop's default viewer. `failed` is called on
// the UI thread when no viewer could be started or the desktop's opener
// reported failure: at once, or later while the message loop runs.
using DocumentFailed = void (*)();
void openDocument(std::string_view path, DocumentFailed failed);

std::string clipboardText();

} // namespace ui
