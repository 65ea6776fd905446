#include "resources/dialog_templates.h"

namespace resources {

using namespace ui::style;
using K = ui::ControlKind;

// To be filled with the window's controls.
const ui::DialogTemplate dialogSetup{"DIALOGSETUP", "Setup", 150, 90, 312, 102, caption | systemMenu | modalFrame, {}};

} // namespace resources
