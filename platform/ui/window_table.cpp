/*
 * Keeps the records of windows and controls in one map from handle to record, guarded by a single
 * lock, and answers questions about them. Records are reached by handle and owned by the map, so a
 * pointer from find stays good until remove is called for that handle. Parents and children refer
 * to each other by handle too, which makes a stale reference a failed lookup. The helpers at the
 * end work on a record already found: they send its notification, tell the view, or derive its
 * client area.
 */
#include "platform/ui/window_table.h"

#include <atomic>
#include <unordered_map>

#include "platform/ui/view.h"

namespace ui::detail {

namespace {
std::unordered_map<Handle, std::unique_ptr<WindowRecord>>& table() {
    static std::unordered_map<Handle, std::unique_ptr<WindowRecord>> records;
    return records;
}
std::atomic<Handle> lastHandle{0};
} // namespace

std::mutex& tableLock() {
    static std::mutex lock;
    return lock;
}

WindowRecord* find(Handle window) {
    if (window == nullHandle) return nullptr;
    std::lock_guard guard(tableLock());
    auto it = table().find(window);
    return it == table().end() ? nullptr : it->second.get();
}

WindowRecord* findControl(Handle window) {
    WindowRecord* record = find(window);
    return record != nullptr && record->type == WindowType::Control ? record : nullptr;
}

WindowRecord& add(std::unique_ptr<WindowRecord> record) {
    std::lock_guard guard(tableLock());
    // Taken before the move empties the pointer. The record itself stays where it is on the heap,
    // even when the map rehashes.
    WindowRecord& stored = *record;
    table().emplace(record->handle, std::move(record));
    return stored;
}

void remove(Handle window) {
    // Declared outside the locked block, so the record is destroyed after the lock has been
    // released.
    std::unique_ptr<WindowRecord> doomed;
    {
        std::lock_guard guard(tableLock());
        auto it = table().find(window);
        if (it == table().end()) return;
        doomed = std::move(it->second);
        table().erase(it);
    }
}

// Counts up from 1, so 0 stays free for nullHandle, and the atomic increment gives two threads
// different handles.
Handle newHandle() { return ++lastHandle; }

// Holds the lock for the whole walk and searches the map directly, because find would lock the
// same non-recursive mutex again. The first child with the id wins.
Handle childWithId(Handle dialog, int id) {
    std::lock_guard guard(tableLock());
    auto it = table().find(dialog);
    if (it == table().end()) return nullHandle;
    for (Handle child : it->second->children) {
        auto c = table().find(child);
        if (c != table().end() && c->second->id == id) return child;
    }
    return nullHandle;
}

std::vector<Handle> allTopLevel() {
    std::lock_guard guard(tableLock());
    std::vector<Handle> result;
    for (const auto& [handle, record] : table())
        if (record->type != WindowType::Control) result.push_back(handle);
    return result;
}

// A control with a negative id stays silent. Id 5 with EN_CHANGE (0x0300) arrives as wParam
// 0x03000005.
void notify(const WindowRecord& control, unsigned code) {
    if (control.id < 0) return;
    sendMessage(control.parent, WM_COMMAND, makeWParam(static_cast<unsigned>(control.id), code),
                static_cast<LParam>(control.handle));
}

void changed(const WindowRecord& control) {
    if (View* v = view()) v->controlChanged(control.handle);
}

bool isFocusable(const WindowRecord& control) {
    switch (control.kind) {
    case ControlKind::Text:
    case ControlKind::GroupBox:
    case ControlKind::ProgressBar: return false;
    default: return control.enabled;
    }
}

// A main window of 800 by 600 loses 6 across and 3 + 23 + 20 down, which leaves 794 by 554. A
// control has no frame taken off.
Rect clientRect(const WindowRecord& window) {
    int width = window.rect.width();
    int height = window.rect.height();
    if (window.type != WindowType::Control) {
        width -= 2 * frameBorder;
        height -= frameBorder;
        if ((window.type == WindowType::Main) || (window.styles & style::caption)) height -= captionHeight;
        else height -= frameBorder;
        if (window.type == WindowType::Main) height -= menuHeight;
    }
    return Rect{0, 0, width, height};
}

} // namespace ui::detail
