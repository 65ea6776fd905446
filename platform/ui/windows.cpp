// Windows and dialogs: creation from templates, destruction, text, geometry
// and the keyboard focus.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <poll.h>

#include "platform/ui/view.h"
#include "platform/ui/window_table.h"

namespace ui {

namespace detail {
void startQueue();
void stopServingOthers();
void discardQueue();
bool quitMarked();
} // namespace detail

namespace {

View* currentView = nullptr;
std::atomic<KeyDownHook> keyDownHook{nullptr};
std::atomic<ActivityListener> activityListener{nullptr};
// Refers to the caller's array without copying it. The templates must outlive the dialogs too,
// since each dialog record keeps a pointer to its template.
std::span<const DialogTemplate* const> installedTemplates;
Handle focused = nullHandle;

detail::WindowRecord* record(Handle window) { return detail::find(window); }

std::unique_ptr<detail::WindowRecord> controlFrom(const ControlTemplate& t, Handle dialog) {
    auto control = std::make_unique<detail::WindowRecord>();
    control->handle = detail::newHandle();
    control->parent = dialog;
    control->type = detail::WindowType::Control;
    control->kind = t.kind;
    control->id = t.id;
    control->styles = t.styles;
    control->text = std::string(t.text);
    control->accessibleName = std::string(t.accessibleName);
    control->readOnly = (t.styles & style::readOnly) != 0;
    // The right and bottom edges are converted from the template's far edges, not added as a width
    // in pixels. Controls whose edges meet in dialog units therefore also meet in pixels, whatever
    // the rounding.
    control->rect = Rect{dluToPixelsX(t.x), dluToPixelsY(t.y), dluToPixelsX(t.x + t.cx), dluToPixelsY(t.y + t.cy)};
    return control;
}

void setFocusTo(Handle target) {
    if (target == focused) return;
    const Handle previous = focused;
    // Set before any notification, so a handler that asks focus() sees the new target and one that
    // calls setFocus starts from it.
    focused = target;
    if (detail::WindowRecord* old = detail::findControl(previous); old && old->kind == ControlKind::Edit) {
        // The balloon goes with the focus, and the field takes characters again.
        if (!old->balloon.empty()) {
            old->balloon.clear();
            detail::changed(*old);
        }
        detail::notify(*old, EN_KILLFOCUS);
    }
    // Say the focus goes from A to B and A's EN_KILLFOCUS handler sends it to C: the nested call
    // has already announced C, and going on would announce B, which no longer has it.
    if (focused != target) return; // the notification moved the focus on
    if (const detail::WindowRecord* now = detail::findControl(target)) {
        if (View* v = currentView) v->focusChanged(target);
        if (now->kind == ControlKind::Edit) detail::notify(*now, EN_SETFOCUS);
    }
}

} // namespace

void setView(View* v) { currentView = v; }
View* view() { return currentView; }
void setKeyDownHook(KeyDownHook hook) { keyDownHook = hook; }
void setActivityListener(ActivityListener listener) { activityListener = listener; }

namespace detail {
KeyDownHook keyHook() { return keyDownHook.load(); }
void noteActivity() {
    if (ActivityListener listener = activityListener.load()) listener();
}
} // namespace detail

void initialise() { detail::startQueue(); }

// Main windows go first and take their owned dialogs with them; the second pass destroys what is
// left, such as dialogs without an owner. The handle lists are snapshots, so a handle that an
// earlier destruction removed is looked up again and skipped.
void shutdown() {
    detail::stopServingOthers();
    for (Handle window : detail::allTopLevel())
        if (const detail::WindowRecord* r = record(window); r && r->type == detail::WindowType::Main) destroyWindow(window);
    for (Handle window : detail::allTopLevel()) destroyWindow(window);
    detail::discardQueue();
    focused = nullHandle;
    detail::startQueue();
}

void stopServingOtherThreads() { detail::stopServingOthers(); }

void installDialogTemplates(std::span<const DialogTemplate* const> templates) { installedTemplates = templates; }

const DialogTemplate* findDialogTemplate(std::string_view name) {
    for (const DialogTemplate* t : installedTemplates)
        if (t->name == name) return t;
    return nullptr;
}

Handle createMainWindow(std::string_view className, std::string_view title, std::span<const Menu> menus,
                        WindowProc proc, Rect outer) {
    auto main = std::make_unique<detail::WindowRecord>();
    main->handle = detail::newHandle();
    main->type = detail::WindowType::Main;
    main->className = std::string(className);
    main->text = std::string(title);
    main->menus.assign(menus.begin(), menus.end());
    main->proc = proc;
    main->rect = outer;
    main->styles = style::caption | style::systemMenu;
    const Handle handle = detail::add(std::move(main)).handle;
    if (currentView) currentView->windowCreated(handle);
    // The record is in the table and the view has been told, so the procedure can use the handle.
    // A dialog's view is told after WM_INITDIALOG instead.
    sendMessage(handle, WM_CREATE, 0, 0);
    return handle;
}

Handle createDialog(std::string_view templateName, Handle owner, WindowProc proc) {
    const DialogTemplate* t = findDialogTemplate(templateName);
    if (t == nullptr) return nullHandle;
    auto dialog = std::make_unique<detail::WindowRecord>();
    dialog->handle = detail::newHandle();
    dialog->parent = owner;
    dialog->type = detail::WindowType::Dialog;
    dialog->dialogTemplate = t;
    dialog->proc = proc;
    dialog->text = std::string(t->caption);
    dialog->styles = t->styles;
    int originX = 0, originY = 0;
    // Template positions count from the owner's client area, or from the screen's origin without
    // an owner. A main window at left 100, top 50 gives 103 and 50 + 23 + 20 = 93; a dialog there
    // has no menu and gives 73.
    if (const detail::WindowRecord* o = record(owner)) {
        originX = o->rect.left + detail::frameBorder;
        originY = o->rect.top + detail::captionHeight + (o->type == detail::WindowType::Main ? detail::menuHeight : 0);
    }
    const int left = originX + dluToPixelsX(t->x);
    const int top = originY + dluToPixelsY(t->y);
    // Without a caption the top edge is a plain border: the frame then adds 3 + 3 = 6 pixels to
    // the height, against 23 + 3 = 26 with one.
    const int captionPixels = (t->styles & style::caption) ? detail::captionHeight : detail::frameBorder;
    dialog->rect = Rect{left, top, left + dluToPixelsX(t->cx) + 2 * detail::frameBorder,
                        top + dluToPixelsY(t->cy) + captionPixels + detail::frameBorder};
    const Handle handle = dialog->handle;
    // The controls go in first: other threads look them up through the dialog.
    for (const ControlTemplate& c : t->controls) dialog->children.push_back(detail::add(controlFrom(c, handle)).handle);
    detail::WindowRecord& stored = detail::add(std::move(dialog));
    if (detail::WindowRecord* o = record(owner)) o->owned.push_back(handle);

    // Kept to tell whether the WM_INITDIALOG handler moved the focus itself; its choice then
    // stands even if it returned nonzero.
    const Handle focusBefore = focused;
    const LResult wantsDefaultFocus = sendMessage(handle, WM_INITDIALOG, 0, 0);
    if (!isWindow(handle)) return nullHandle; // destroyed itself while starting
    if (currentView) currentView->windowCreated(handle);
    if (wantsDefaultFocus != 0 && focused == focusBefore) {
        for (Handle child : stored.children)
            if (const detail::WindowRecord* c = record(child); c && detail::isFocusable(*c)) {
                setFocusTo(child);
                break;
            }
    }
    return handle;
}

// Owned dialogs go first. WM_DESTROY is then sent while the record and its controls are still in
// the table, so the handler can read the fields a last time. A control's handle is ignored:
// controls go with their dialog.
void destroyWindow(Handle window) {
    detail::WindowRecord* r = record(window);
    if (r == nullptr || r->type == detail::WindowType::Control) return;
    // Runs over a copy, because each nested call erases its own handle from r->owned.
    for (Handle ownedDialog : std::vector<Handle>(r->owned)) destroyWindow(ownedDialog);
    sendMessage(window, WM_DESTROY, 0, 0);
    if (currentView) currentView->windowDestroyed(window);
    if (detail::WindowRecord* owner = record(r->parent))
        std::erase(owner->owned, window);
    // Cleared directly, not through setFocusTo, which would send EN_KILLFOCUS to a dialog that has
    // already handled WM_DESTROY.
    if (const detail::WindowRecord* f = record(focused); f && (f->parent == window || f->handle == window))
        focused = nullHandle;
    // The list of children lives in the window's own record, so that record goes last.
    for (Handle child : r->children) detail::remove(child);
    detail::remove(window);
}

bool isWindow(Handle window) { return record(window) != nullptr; }

Handle dlgItem(Handle dialog, int id) { return detail::childWithId(dialog, id); }

int controlId(Handle control) {
    const detail::WindowRecord* r = record(control);
    return r ? r->id : -1;
}

Handle parentOf(Handle control) {
    const detail::WindowRecord* r = record(control);
    return r ? r->parent : nullHandle;
}

void setWindowText(Handle window, std::string_view text) {
    detail::WindowRecord* r = record(window);
    if (r == nullptr) return;
    r->text = std::string(text);
    if (r->type != detail::WindowType::Control) {
        if (currentView) currentView->windowTextChanged(window);
        return;
    }
    r->selStart = r->selEnd = 0;
    r->balloon.clear();
    detail::changed(*r);
    // Sent even when the new text equals the old, so a handler that sets this field's text again
    // comes back here.
    if (r->kind == ControlKind::Edit) detail::notify(*r, EN_CHANGE);
}

int getWindowText(Handle window, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    const detail::WindowRecord* r = record(window);
    const std::string_view text = r ? std::string_view(r->text) : std::string_view();
    // One byte is kept for the terminator: "600,5" into a buffer of size 5 gives min(5, 4) = 4, so
    // the caller gets "600," and 4. An unknown window gives an empty string and 0.
    const int length = std::min(static_cast<int>(text.size()), size - 1);
    std::memcpy(buffer, text.data(), static_cast<std::size_t>(length));
    buffer[length] = '\0';
    return length;
}

std::string windowText(Handle window) {
    const detail::WindowRecord* r = record(window);
    return r ? r->text : std::string();
}

Rect windowRect(Handle window) {
    const detail::WindowRecord* r = record(window);
    return r ? r->rect : Rect{};
}

void moveWindow(Handle window, Rect outer) {
    detail::WindowRecord* r = record(window);
    if (r == nullptr) return;
    // Controls hold client-area coordinates, so they need no change when their dialog moves.
    r->rect = outer;
    if (currentView) currentView->geometryChanged(window);
}

Rect workArea() {
    if (currentView) return currentView->workArea();
    return Rect{0, 0, 1920, 1040};
}

void enableWindow(Handle window, bool enabled) {
    detail::WindowRecord* r = record(window);
    if (r == nullptr) return;
    r->enabled = enabled;
    detail::changed(*r);
}

bool isEnabled(Handle window) {
    const detail::WindowRecord* r = record(window);
    return r && r->enabled;
}

void showWindow(Handle window) {
    if (currentView && isWindow(window)) currentView->geometryChanged(window);
}

void bringToFront(Handle window) {
    if (currentView && isWindow(window)) currentView->bringToFront(window);
}

void setFocus(Handle window) {
    // nullHandle passes and clears the focus; a handle that no longer exists leaves the focus
    // where it is.
    if (window != nullHandle && !isWindow(window)) return;
    setFocusTo(window);
}

Handle focus() { return focused; }

// The answer is 0 for WM_INITDIALOG too, so a dialog procedure that returns this result for it
// gets no default focus.
LResult defaultWindowProc(Handle window, unsigned message, WParam, LParam) {
    if (message == WM_CLOSE) destroyWindow(window);
    return 0;
}

int runMessageLoop() {
    if (currentView) return currentView->runMessageLoop();
    while (!detail::quitMarked()) {
        headless::pumpMessages();
        if (detail::quitMarked()) break;
        pollfd fd{detail::wakeFd(), POLLIN, 0};
        // Wakes when the descriptor is readable or after 50 ms. The result is not needed: after a
        // timeout or an interruption the loop simply pumps and checks the quit mark again.
        poll(&fd, 1, 50);
    }
    return headless::quitCode().value_or(0);
}

} // namespace ui
