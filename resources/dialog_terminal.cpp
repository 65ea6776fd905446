/*
 * Lays out the Terminal window: a scrolling field for what comes in, a line for what goes out and
 * a button to send it.
 */
#include "resources/dialog_templates.h"

#include <array>

namespace resources {

using namespace ui::style;
using K = ui::ControlKind;

namespace {

// Only "in" is `multiLine`; "out" holds a single line, ending at y 125, just above the button at
// 129.
constexpr std::array<ui::ControlTemplate, 5> controls{{
    {K::Text, -1, "in:", 0, 8, 12, 10, right},
    {K::Edit, 300, "", 13, 7, 150, 100, multiLine | border | vScroll | autoVScroll, "in"},
    {K::Text, -1, "out:", 0, 114, 12, 10, right},
    {K::Edit, 301, "", 13, 113, 150, 12, border, "out"},
    {K::PushButton, 302, "send", 66, 129, 36, 12},
}};

} // namespace

// Named here, found by installDialogTemplates (dialog_templates.cpp).
extern const ui::DialogTemplate dialogTerminal{"DIALOGTERMINAL", "Terminal", 10, 10, 172, 146,
                                        caption | systemMenu | modalFrame, controls};

} // namespace resources
