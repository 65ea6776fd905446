#include "resources/dialog_templates.h"

namespace resources {

using namespace ui::style;
using K = ui::ControlKind;

namespace {

// The progress bar is added by the window procedure when the window opens.
constexpr ui::ControlTemplate initControls[] = {
    {K::Text, -1, "", 7, 9, 146, 16, etched},
    {K::Text, -1, "Initializing pump...", 13, 13, 70, 10, right},
};

} // namespace

// No system menu: the window has no close box.
// Named here, found by installDialogTemplates (dialog_templates.cpp).
extern const ui::DialogTemplate dialogInit{"DIALOGINIT",         "Init",      100, 40, 160, 60,
                                    caption | modalFrame, initControls};

} // namespace resources
