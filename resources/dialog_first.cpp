#include "resources/dialog_templates.h"

#include <array>

namespace resources {

using namespace ui::style;
using K = ui::ControlKind;

namespace {

constexpr std::array<ui::ControlTemplate, 2> controls{{
    {K::Text, 6000, "text here", 8, 4, 276, 40, centre},
    {K::PushButton, ui::IDCANCEL, "Close", 132, 64, 36, 12},
}};

} // namespace

// No close box: the window closes with its button or Escape.
// Named here, found by installDialogTemplates (dialog_templates.cpp).
extern const ui::DialogTemplate dialogFirst{"DIALOGFIRST", "fyi", 30, 20, 300, 80, caption | modalFrame, controls};

} // namespace resources
