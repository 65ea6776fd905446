#include "resources/dialog_templates.h"

namespace resources {

using namespace ui::style;
using K = ui::ControlKind;

// To be filled with the window's controls.
const ui::DialogTemplate dialogTerminal{"DIALOGTERMINAL", "Terminal", 10, 10, 172, 146, caption | systemMenu | modalFrame, {}};

} // namespace resources
