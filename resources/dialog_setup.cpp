/*
 * Lays out the Setup window as constant data, a control table and its template: ports at the left,
 * pump size and displacement in the middle, gearbox and backlash at the right. The choices of the
 * drop-down lists are not part of the table.
 */
#include "resources/dialog_templates.h"

#include <array>

namespace resources {

using namespace ui::style;
using K = ui::ControlKind;

namespace {

// Two frames are titled "Pump", one for the port and one for the size, so the names at the end of
// the entries tell their lists apart. The last text ends at 92 + 10 = 102, exactly the template's
// height, so anything added below it needs a taller window.
constexpr std::array<ui::ControlTemplate, 18> controls{{
    {K::GroupBox, -1, "Pump", 6, 5, 49, 39},
    {K::DropDownList, 1200, "", 10, 20, 42, 100, vScroll, "Pump port"},
    {K::GroupBox, -1, "Valve", 60, 5, 49, 39},
    {K::DropDownList, 1201, "", 64, 20, 42, 100, vScroll, "Valve port"},
    {K::GroupBox, -1, "Pump", 116, 5, 94, 68},
    {K::DropDownList, 1401, "", 130, 17, 50, 100, vScroll, "Pump size"},
    {K::Edit, 1600, "", 130, 37, 40, 12, right | border, "uL/rev"},
    {K::Text, -1, "uL/rev", 172, 38, 26, 10, centre},
    {K::CheckBox, 1601, "Use measured uL./rev.", 120, 53, 88, 12},
    {K::GroupBox, -1, "Gearbox", 216, 5, 85, 32},
    {K::DropDownList, 1400, "", 226, 17, 50, 100, vScroll, "Gearbox"},
    {K::GroupBox, -1, "Backlash", 216, 42, 85, 50},
    {K::CheckBox, 1500, "Enable", 222, 55, 36, 12, 0, "Enable backlash"},
    {K::Edit, 1501, "", 222, 71, 40, 12, right | border, "Backlash volume"},
    {K::Text, -1, "Microliter", 266, 72, 28, 10, centre},
    {K::PushButton, 1301, "Apply", 13, 70, 36, 14},
    {K::PushButton, ui::IDCANCEL, "Close", 63, 70, 36, 14},
    // Below the buttons, inside the template's size: why the port lists
    // offer nothing but "none"; empty otherwise.
    {K::Text, 1202, "", 6, 92, 300, 10},
}};

} // namespace

// Named here, found by installDialogTemplates (dialog_templates.cpp).
extern const ui::DialogTemplate dialogSetup{"DIALOGSETUP", "Setup", 150, 90, 312, 102, caption | systemMenu | modalFrame,
                                     controls};

} // namespace resources
