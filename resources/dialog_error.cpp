#include "resources/dialog_templates.h"

#include <array>

namespace resources {

using namespace ui::style;
using K = ui::ControlKind;

namespace {

constexpr std::array<ui::ControlTemplate, 2> controls{{
    {K::Text, 5000, "no error", 4, 4, 212, 40, centre},
    {K::PushButton, ui::IDCANCEL, "Close", 92, 55, 36, 12},
}};

} // namespace

// No close box: the window closes with its button or Escape.
// Named here, found by installDialogTemplates (dialog_templates.cpp).
extern const ui::DialogTemplate dialogError{"DIALOGERROR", "Error", 150, 100, 220, 74, caption | modalFrame, controls};

} // namespace resources
