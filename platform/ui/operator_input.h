// The operator's input, as the view sees it and as tests give it. Each call
// updates the control's state and raises the notifications an operator's
// action raises; the program's own changes (ui.h) raise only EN_CHANGE.
#pragma once

#include <string_view>

#include "platform/ui/ui.h"

namespace ui::input {

// Push button: BN_CLICKED. Automatic check box: toggles, then BN_CLICKED.
// Automatic radio button: on, the others of its group off, then BN_CLICKED.
void click(Handle button);
// The operator's edit leaves `text` in the field, the text limit applied as
// the control would: EN_CHANGE, or EN_MAXTEXT when cut. A digits-only field
// refuses an edit that brings any other character, and then every edit that
// adds to its text until one takes some away or the field is left: the text
// stays, nothing is raised, and its balloon says why (balloonText).
void editText(Handle edit, std::string_view text);
// Typing at the end of the field, character by character.
void type(Handle edit, std::string_view text);
// A selection chosen in a drop-down list or list box: CBN_SELCHANGE / LBN_SELCHANGE.
void choose(Handle list, int index);
// The operator moved the keyboard focus (a click or Tab): EN_KILLFOCUS / EN_SETFOCUS.
void focusOn(Handle control);
// A key went down in `window`, the active window or one of its controls: the
// key hook first, then Escape cancels that window if it is a dialog.
void keyDown(Handle window, int virtualKey);
// A key went down where the focus is.
void keyDown(int virtualKey);
// The operator (or the window manager) made `window` the active one: the
// focus is in it from now on, on the window itself until a control takes it.
void activated(Handle window);
// The title bar's close box: IDCANCEL to a dialog, destruction of the main window.
void closeBox(Handle window);
// The operator (or the window manager) moved or sized the window: its outer
// rectangle, so a later moveWindow that keeps the place keeps this one.
void moved(Handle window, Rect outer);

} // namespace ui::input
