#include "resources/dialog_templates.h"

namespace resources {

using namespace ui::style;
using K = ui::ControlKind;

// To be filled with the window's controls.
const ui::DialogTemplate dialogMethod{"DIALOGMETHOD", "Method", 0, 0, 400, 214, caption | systemMenu | modalFrame, {}};

} // namespace resources
