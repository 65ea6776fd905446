#include "resources/dialog_templates.h"

namespace resources {

using namespace ui::style;
using K = ui::ControlKind;

// To be filled with the window's controls.
const ui::DialogTemplate dialogStatus{"DIALOGSTATUS", "Status", 100, 40, 160, 60, caption | systemMenu | modalFrame, {}};

} // namespace resources
