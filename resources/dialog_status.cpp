#include "resources/dialog_templates.h"

#include <array>

namespace resources {

using namespace ui::style;
using K = ui::ControlKind;

namespace {

constexpr std::array<ui::ControlTemplate, 3> controls{{
    {K::Text, -1, "RPM", 5, 13, 20, 10, right},
    {K::Edit, 7000, "", 27, 12, 40, 12, readOnly | right | border, "RPM"},
    {K::PushButton, ui::IDCANCEL, "Close", 65, 42, 30, 12},
}};

} // namespace

// No close box: the window closes with its button or Escape.
// Named here, found by installDialogTemplates (dialog_templates.cpp).
extern const ui::DialogTemplate dialogStatus{"DIALOGSTATUS", "Status", 100, 40, 160, 60, caption | modalFrame, controls};

} // namespace resources
