/*
 * Lays out the serial I/O window, which is found by the name DIALOG_1 and not by its title.
 */
#include "resources/dialog_templates.h"

#include <array>

namespace resources {

using namespace ui::style;
using K = ui::ControlKind;

namespace {

// The edit field starts at 0, 0 and fills the template's 200 by 100, so both sizes change
// together.
constexpr std::array<ui::ControlTemplate, 1> controls{{
    {K::Edit, 3000, "", 0, 0, 200, 100, multiLine | vScroll | hScroll | autoVScroll, "Serial traffic"},
}};

} // namespace

// Named here, found by installDialogTemplates (dialog_templates.cpp).
extern const ui::DialogTemplate dialogIoLog{"DIALOG_1", "serial I/O", 4, 200, 200, 100, caption | systemMenu | modalFrame,
                                     controls};

} // namespace resources
