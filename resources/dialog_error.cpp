#include "resources/dialog_templates.h"

namespace resources {

using namespace ui::style;
using K = ui::ControlKind;

// To be filled with the window's controls.
const ui::DialogTemplate dialogError{"DIALOGERROR", "Error", 150, 100, 220, 74, caption | systemMenu | modalFrame, {}};

} // namespace resources
