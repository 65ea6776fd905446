/*
 * Turns operator actions into control state and notifications. The entry points look up a window
 * record by handle, drop input the control would not take, change the record, tell the view
 * through detail::changed, and only then notify the window procedure. Typing passes through the
 * same edit path as a whole-field edit. Focus moves and notifications can run program code that
 * closes windows, so records are looked up again after them where they are still needed.
 */
#include "platform/ui/operator_input.h"

#include <algorithm>
#include <cctype>

#include "platform/ui/view.h"
#include "platform/ui/window_table.h"

namespace ui {
namespace detail {
KeyDownHook keyHook();
}

namespace input {

namespace {

// The radio buttons that stand together with `button` in template order.
std::vector<Handle> radioGroup(const detail::WindowRecord& button) {
    const detail::WindowRecord* dialog = detail::find(button.parent);
    std::vector<Handle> group;
    if (dialog == nullptr) return group;
    for (Handle child : dialog->children) {
        const detail::WindowRecord* c = detail::find(child);
        if (c == nullptr) continue;
        const bool startsNewGroup = c->kind != ControlKind::RadioButton || (c->styles & style::groupStart);
        if (startsNewGroup) {
            // Reaching the next boundary with the button already collected means its group is
            // complete. With A (groupStart), B, C (groupStart), D, clicking B stops at C with A
            // and B; clicking D drops those two at C and returns C and D.
            if (std::find(group.begin(), group.end(), button.handle) != group.end()) break;
            group.clear();
        }
        if (c->kind == ControlKind::RadioButton) group.push_back(child);
    }
    return group;
}

// The second line says how the field takes keys again (leaving it does too).
constexpr std::string_view digitsOnlyBalloon = "You can only type a number here\nPress Backspace to type on";

bool allDigits(std::string_view text) {
    // Empty text passes, so a digits-only field can be cleared. The cast matters because isdigit
    // is undefined for negative char values.
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// A digits-only field refuses the whole edit that brings another character,
// and every edit that adds to the text after it, until one takes some away.
bool refusedAsDigits(detail::WindowRecord& r, std::string_view text) {
    if (!(r.styles & style::digitsOnly)) return false;
    // A showing balloon is the state that blocks growth. From "12", the edit "12a" is refused;
    // then "123" is refused too, being longer, while "1" or "13" is accepted and clears the
    // balloon.
    const bool refused = !allDigits(text) || (!r.balloon.empty() && text.size() > r.text.size());
    if (refused) {
        r.balloon = digitsOnlyBalloon;
        ++r.refusals;
    } else {
        r.balloon.clear();
    }
    return refused;
}

Handle dialogOf(Handle window) {
    const detail::WindowRecord* r = detail::find(window);
    if (r == nullptr) return nullHandle;
    return r->type == detail::WindowType::Control ? r->parent : window;
}

} // namespace

void click(Handle button) {
    detail::WindowRecord* r = detail::findControl(button);
    if (r == nullptr || !r->enabled) return;
    focusOn(button);
    // The focus change may have run a handler that destroyed the button, so the earlier pointer
    // can't be reused.
    r = detail::findControl(button);
    if (r == nullptr) return;
    if (r->kind == ControlKind::CheckBox) {
        r->checked = !r->checked;
        detail::changed(*r);
    } else if (r->kind == ControlKind::RadioButton) {
        for (Handle other : radioGroup(*r))
            if (detail::WindowRecord* o = detail::find(other)) {
                o->checked = other == button;
                detail::changed(*o);
            }
    } else if (r->kind != ControlKind::PushButton) {
        // Other kinds of control take the focus from a click but raise no BN_CLICKED.
        return;
    }
    detail::notify(*r, BN_CLICKED);
}

void editText(Handle edit, std::string_view text) {
    detail::WindowRecord* r = detail::findControl(edit);
    if (r == nullptr || r->kind != ControlKind::Edit || r->readOnly || !r->enabled) return;
    if (refusedAsDigits(*r, text)) {
        detail::changed(*r);
        return;
    }
    std::string accepted(text);
    bool cutOff = false;
    if (static_cast<int>(accepted.size()) > r->textLimit) {
        accepted.resize(static_cast<std::size_t>(r->textLimit));
        cutOff = true;
    }
    // Compared before the assignment below. With limit 3 and "123" in the field, "1234" is cut
    // back to "123": EN_MAXTEXT is raised, EN_CHANGE is not.
    const bool differs = accepted != r->text;
    r->text = accepted;
    r->selStart = r->selEnd = static_cast<int>(r->text.size());
    detail::changed(*r);
    if (cutOff) detail::notify(*r, EN_MAXTEXT);
    if (differs) {
        if (detail::WindowRecord* again = detail::findControl(edit)) detail::notify(*again, EN_CHANGE);
    }
}

void type(Handle edit, std::string_view text) {
    focusOn(edit);
    for (char c : text) {
        // Looked up for each character, since a handler may have rewritten the text or closed the
        // window; the next character is added to whatever the field holds now.
        const detail::WindowRecord* r = detail::findControl(edit);
        if (r == nullptr) return;
        editText(edit, r->text + c);
    }
}

void choose(Handle list, int index) {
    detail::WindowRecord* r = detail::findControl(list);
    if (r == nullptr || !r->enabled) return;
    if (r->kind != ControlKind::DropDownList && r->kind != ControlKind::ListBox) return;
    if (index < 0 || index >= static_cast<int>(r->items.size())) return;
    focusOn(list);
    r = detail::findControl(list);
    if (r == nullptr) return;
    r->curSel = index;
    detail::changed(*r);
    detail::notify(*r, r->kind == ControlKind::ListBox ? LBN_SELCHANGE : CBN_SELCHANGE);
}

void focusOn(Handle control) {
    const detail::WindowRecord* r = detail::findControl(control);
    if (r == nullptr || !detail::isFocusable(*r)) return;
    setFocus(control);
}

void keyDown(Handle window, int virtualKey) {
    if (KeyDownHook hook = detail::keyHook()) hook(virtualKey);
    if (virtualKey != VK_ESCAPE) return;
    // Resolved after the hook, so a window the hook closed is no longer found and gets no
    // IDCANCEL.
    const Handle dialog = dialogOf(window);
    const detail::WindowRecord* d = detail::find(dialog);
    if (d != nullptr && d->type == detail::WindowType::Dialog)
        sendMessage(dialog, WM_COMMAND, static_cast<WParam>(IDCANCEL), 0);
}

void keyDown(int virtualKey) { keyDown(focus(), virtualKey); }

void activated(Handle window) {
    const detail::WindowRecord* r = detail::find(window);
    // When the focus is already inside the window it stays on its control; setting it again would
    // move it to the window itself.
    if (r == nullptr || r->type == detail::WindowType::Control || dialogOf(focus()) == window) return;
    // The edit that had the focus in another window loses it (EN_KILLFOCUS),
    // and Enter no longer counts as typed in it.
    setFocus(window);
}

void closeBox(Handle window) {
    const detail::WindowRecord* r = detail::find(window);
    if (r == nullptr) return;
    if (r->type == detail::WindowType::Dialog) sendMessage(window, WM_COMMAND, static_cast<WParam>(IDCANCEL), 0);
    else if (r->type == detail::WindowType::Main) sendMessage(window, WM_CLOSE, 0, 0);
}

void moved(Handle window, Rect outer) {
    if (detail::WindowRecord* r = detail::find(window); r != nullptr && r->type != detail::WindowType::Control)
        r->rect = outer;
}

} // namespace input
} // namespace ui
