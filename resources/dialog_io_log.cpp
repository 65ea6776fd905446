#include "resources/dialog_templates.h"

namespace resources {

using namespace ui::style;
using K = ui::ControlKind;

// To be filled with the window's controls.
const ui::DialogTemplate dialogIoLog{"DIALOG_1", "serial I/O", 4, 200, 200, 100, caption | systemMenu | modalFrame, {}};

} // namespace resources
