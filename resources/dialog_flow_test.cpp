#include "resources/dialog_templates.h"

namespace resources {

using namespace ui::style;
using K = ui::ControlKind;

// To be filled with the window's controls.
const ui::DialogTemplate dialogFlowTest{"DIALOGFLOWTEST", "Test", 0, 0, 260, 192, caption | systemMenu | modalFrame, {}};

} // namespace resources
