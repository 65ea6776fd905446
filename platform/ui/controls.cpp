// Control state and the program's operations on it: edits, buttons, lists and
// the progress bar. Only EN_CHANGE is raised by the program's own changes.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "platform/ui/view.h"
#include "platform/ui/window_table.h"

namespace ui {

namespace detail {
// Defined in boxes.cpp: keeps the layer's own copy of the text and passes it on to the view when
// there is one.
void setClipboard(std::string_view text);
} // namespace detail

namespace {

// Each operation below looks its control up anew and tests for null, so an unknown handle makes a
// setter do nothing and a getter return 0, false, -1 or an empty string.
detail::WindowRecord* control(Handle h) { return detail::findControl(h); }

bool isList(const detail::WindowRecord& r) {
    return r.kind == ControlKind::DropDownList || r.kind == ControlKind::ListBox;
}

// The upper bound is the text's length, not the last index, because a caret may stand behind the
// last character: with "abc", 7 becomes 3 and -2 becomes 0.
int clampIndex(const detail::WindowRecord& r, int index) {
    return std::clamp(index, 0, static_cast<int>(r.text.size()));
}

} // namespace

namespace detail {

// Handles messages sent or posted to a control. Just EM_REPLACESEL on an edit has an effect; its
// lParam is the address of a null-terminated string, which must still be alive when the message is
// handled.
LResult controlProc(WindowRecord& c, unsigned message, WParam, LParam lParam) {
    if (message == EM_REPLACESEL && c.kind == ControlKind::Edit && lParam != 0) {
        replaceSelection(c.handle, reinterpret_cast<const char*>(lParam));
        return 0;
    }
    return 0;
}

} // namespace detail

void setTextLimit(Handle edit, int limit) {
    if (detail::WindowRecord* r = control(edit)) {
        // Zero or a negative limit restores the default. Text already longer than the new limit
        // stays; the limit is applied in replaceSelection.
        r->textLimit = limit > 0 ? limit : detail::defaultTextLimit;
        detail::changed(*r);
    }
}

int textLimit(Handle edit) {
    const detail::WindowRecord* r = control(edit);
    return r ? r->textLimit : 0;
}

void setReadOnly(Handle edit, bool readOnly) {
    if (detail::WindowRecord* r = control(edit)) {
        r->readOnly = readOnly;
        detail::changed(*r);
    }
}

bool isReadOnly(Handle edit) {
    const detail::WindowRecord* r = control(edit);
    return r && r->readOnly;
}

// A negative end means the end of the text, so (0, -1) selects everything. Ends given in reverse
// are swapped, which keeps selStart <= selEnd for the length arithmetic in replaceSelection and
// cut.
void setSelection(Handle edit, int start, int end) {
    detail::WindowRecord* r = control(edit);
    if (r == nullptr) return;
    r->selStart = clampIndex(*r, start);
    r->selEnd = end < 0 ? static_cast<int>(r->text.size()) : clampIndex(*r, end);
    if (r->selEnd < r->selStart) std::swap(r->selStart, r->selEnd);
}

// Puts text in place of the selection, or at the caret when nothing is selected. The selection's
// own length counts as free room: limit 10, 8 characters, 2 of them selected and 6 to insert give
// 8 - 2 + 6 = 12, which is too long.
void replaceSelection(Handle edit, std::string_view text) {
    detail::WindowRecord* r = control(edit);
    if (r == nullptr) return;
    auto lengthAfter = [&] { return static_cast<int>(r->text.size()) - (r->selEnd - r->selStart) + static_cast<int>(text.size()); };
    if (lengthAfter() > r->textLimit) {
        // The owner may make room (the logs cut their text to the clipboard);
        // whatever still does not fit is cut off, as the control would.
        detail::notify(*r, EN_MAXTEXT);
        // The owner's handler may have changed or destroyed the control, so the record is looked
        // up again before the room is worked out.
        r = control(edit);
        if (r == nullptr) return;
        // In the example above, with the text left as it was, room is 10 - (8 - 2) = 4, so the
        // first 4 of the 6 characters go in. A negative room counts as 0: the selection is still
        // deleted, but nothing is inserted.
        const int room = r->textLimit - (static_cast<int>(r->text.size()) - (r->selEnd - r->selStart));
        text = text.substr(0, static_cast<std::size_t>(std::max(0, room)));
    }
    r->selStart = clampIndex(*r, r->selStart);
    r->selEnd = clampIndex(*r, r->selEnd);
    r->text.replace(static_cast<std::size_t>(r->selStart), static_cast<std::size_t>(r->selEnd - r->selStart), text);
    // The selection collapses to a caret behind the inserted text, so repeated calls append one
    // after the other.
    r->selStart = r->selEnd = r->selStart + static_cast<int>(text.size());
    detail::changed(*r);
    // Comes last, when text and caret are settled; the record is not used afterwards, since the
    // handler may do anything to the control.
    detail::notify(*r, EN_CHANGE);
}

void cut(Handle edit) {
    detail::WindowRecord* r = control(edit);
    // With nothing selected the clipboard keeps its contents and no EN_CHANGE is raised.
    if (r == nullptr || r->selEnd <= r->selStart) return;
    const auto start = static_cast<std::size_t>(r->selStart);
    const auto count = static_cast<std::size_t>(r->selEnd - r->selStart);
    // The view points into the control's own text, so the clipboard must take it before the erase
    // below.
    detail::setClipboard(std::string_view(r->text).substr(start, count));
    r->text.erase(start, count);
    r->selEnd = r->selStart;
    detail::changed(*r);
    detail::notify(*r, EN_CHANGE);
}

std::string balloonText(Handle edit) {
    const detail::WindowRecord* r = control(edit);
    return r ? r->balloon : std::string();
}

void setFixedPitchFont(Handle h) {
    if (detail::WindowRecord* r = control(h)) {
        r->fixedFont = true;
        detail::changed(*r);
    }
}

bool hasFixedPitchFont(Handle h) {
    const detail::WindowRecord* r = control(h);
    return r && r->fixedFont;
}

void setCheck(Handle button, bool checked) {
    if (detail::WindowRecord* r = control(button)) {
        r->checked = checked;
        detail::changed(*r);
    }
}

bool isChecked(Handle button) {
    const detail::WindowRecord* r = control(button);
    return r && r->checked;
}

// Returns the index the item ended up at, which in a sorted list need not be the last, or -1 when
// the handle is not a list.
int addString(Handle list, std::string_view text) {
    detail::WindowRecord* r = control(list);
    if (r == nullptr || !isList(*r)) return -1;
    auto position = r->items.end();
    if (r->styles & style::sorted) {
        const std::string key(text);
        // Case is ignored and an equal item goes behind those already there: adding "ALPHA" to
        // "alpha", "Beta" gives index 1.
        position = std::upper_bound(r->items.begin(), r->items.end(), key, [](const std::string& a, const std::string& b) {
            return strcasecmp(a.c_str(), b.c_str()) < 0;
        });
    }
    // Taken before the insert, which invalidates the iterator.
    const int index = static_cast<int>(position - r->items.begin());
    r->items.insert(position, std::string(text));
    // Keeps the same item selected when the new one lands at or before it: selection 1 and an
    // insert at 1 make it 2. No selection, -1, is below every index and stays.
    if (r->curSel >= index) ++r->curSel;
    detail::changed(*r);
    return index;
}

void deleteString(Handle list, int index) {
    detail::WindowRecord* r = control(list);
    if (r == nullptr || index < 0 || index >= static_cast<int>(r->items.size())) return;
    r->items.erase(r->items.begin() + index);
    // Deleting the selected item leaves nothing selected; deleting an earlier one moves the index
    // down so that it still names the same item.
    if (r->curSel == index) r->curSel = -1;
    else if (r->curSel > index) --r->curSel;
    detail::changed(*r);
}

void resetContent(Handle list) {
    if (detail::WindowRecord* r = control(list)) {
        r->items.clear();
        r->curSel = -1;
        detail::changed(*r);
    }
}

int itemCount(Handle list) {
    const detail::WindowRecord* r = control(list);
    return r ? static_cast<int>(r->items.size()) : 0;
}

std::string itemText(Handle list, int index) {
    const detail::WindowRecord* r = control(list);
    if (r == nullptr || index < 0 || index >= static_cast<int>(r->items.size())) return {};
    return r->items[static_cast<std::size_t>(index)];
}

void setCurSel(Handle list, int index) {
    detail::WindowRecord* r = control(list);
    if (r == nullptr) return;
    // An index outside the list, such as -1, clears the selection.
    r->curSel = (index >= 0 && index < static_cast<int>(r->items.size())) ? index : -1;
    detail::changed(*r);
}

int curSel(Handle list) {
    const detail::WindowRecord* r = control(list);
    return r ? r->curSel : -1;
}

void setProgressRange(Handle bar, int low, int high) {
    if (detail::WindowRecord* r = control(bar)) {
        r->progressLow = low;
        r->progressHigh = high;
        // The inner max keeps the upper bound from falling below the lower one, for which
        // std::clamp is undefined; with high below low the position becomes low.
        r->progressPos = std::clamp(r->progressPos, low, std::max(low, high));
        detail::changed(*r);
    }
}

void setProgressStep(Handle bar, int step) {
    if (detail::WindowRecord* r = control(bar)) r->progressStep = step;
}

void stepProgress(Handle bar) {
    detail::WindowRecord* r = control(bar);
    if (r == nullptr) return;
    r->progressPos += r->progressStep;
    // Past the end the bar starts over, as the native control does.
    if (r->progressPos > r->progressHigh) r->progressPos = r->progressLow + (r->progressPos - r->progressHigh);
    detail::changed(*r);
}

int progressPosition(Handle bar) {
    const detail::WindowRecord* r = control(bar);
    return r ? r->progressPos : 0;
}

int progressHigh(Handle bar) {
    const detail::WindowRecord* r = control(bar);
    return r ? r->progressHigh : 0;
}

Handle createProgressBar(Handle dialog, Rect clientPixels) {
    detail::WindowRecord* d = detail::find(dialog);
    // A control cannot be the parent, only a window that exists.
    if (d == nullptr || d->type == detail::WindowType::Control) return nullHandle;
    auto bar = std::make_unique<detail::WindowRecord>();
    bar->handle = detail::newHandle();
    bar->parent = dialog;
    bar->kind = ControlKind::ProgressBar;
    bar->rect = clientPixels;
    bar->styles = style::border;
    bar->accessibleName = "Progress";
    const Handle handle = detail::add(std::move(bar)).handle;
    {
        std::lock_guard guard(detail::tableLock());
        d->children.push_back(handle);
    }
    // The view is told last, when the bar is in the table and among its parent's children, and
    // after the table lock is released.
    if (View* v = view()) v->controlCreated(handle);
    return handle;
}

} // namespace ui
