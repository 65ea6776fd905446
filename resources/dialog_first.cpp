#include "resources/dialog_templates.h"

namespace resources {

using namespace ui::style;
using K = ui::ControlKind;

// To be filled with the window's controls.
const ui::DialogTemplate dialogFirst{"DIALOGFIRST", "fyi", 30, 20, 300, 80, caption | systemMenu | modalFrame, {}};

} // namespace resources
