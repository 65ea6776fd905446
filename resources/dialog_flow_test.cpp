/*
 * Lays out the Test window as constant data, a control table and the template that names it.
 * Frames for settings, flow rate, fixed volume and pump state stand above two status lines and the
 * buttons. The pump state frame holds captions only; the lamps themselves have no entry in the
 * table.
 */
#include "resources/dialog_templates.h"

#include <array>

namespace resources {

using namespace ui::style;
using K = ui::ControlKind;

namespace {

// The lower rows are packed tight: the frame ends at y 162, the status lines fill 162 to 170 and
// 170 to 178, and the buttons start at 179, so a taller line would run into the next. Check box
// 2010 has no text, its visible "Enable" being a separate caption to its left.
constexpr std::array<ui::ControlTemplate, 24> controls{{
    {K::GroupBox, -1, "System Settings", 5, 8, 248, 28},
    {K::Text, 2011, "", 7, 20, 244, 10, centre},
    {K::GroupBox, -1, "Flow Rate", 5, 44, 248, 34},
    {K::Edit, 2004, "", 40, 56, 38, 12, border, "Flow rate"},
    {K::DropDownList, 2002, "", 100, 56, 50, 100, 0, "Flow volume unit"},
    {K::DropDownList, 2003, "", 172, 56, 46, 100, 0, "Flow time unit"},
    {K::Text, 2020, "", 40, 68, 178, 9},
    {K::GroupBox, -1, "Fixed Volume", 5, 86, 248, 34},
    {K::Edit, 2008, "", 40, 98, 38, 12, border, "Fixed volume"},
    {K::DropDownList, 2009, "", 100, 98, 50, 100, 0, "Fixed volume unit"},
    {K::CheckBox, 2010, "", 206, 98, 12, 12, 0, "Enable fixed volume"},
    {K::Text, 2021, "", 40, 110, 120, 9},
    {K::Text, -1, "Enable", 165, 100, 38, 10, right},
    {K::GroupBox, -1, "Pump State", 5, 128, 248, 34},
    {K::Text, -1, "Ready", 21, 143, 22, 10, right},
    {K::Text, -1, "Dispensing", 67, 143, 36, 10, right},
    {K::Text, -1, "Aspirating", 129, 143, 34, 10, right},
    {K::Text, -1, "Wait", 207, 143, 16, 10, right},
    // What the program knows of the pump, beside the lamps.
    {K::Text, 2030, "", 7, 162, 246, 8},
    // And of the valve, under it.
    {K::Text, 2031, "", 7, 170, 246, 8},
    {K::PushButton, 2005, "Dispense", 15, 179, 44, 12},
    {K::PushButton, 2006, "Aspirate", 75, 179, 44, 12},
    {K::PushButton, 2007, "Stop", 135, 179, 44, 12},
    {K::PushButton, ui::IDCANCEL, "Quit", 195, 179, 44, 12},
}};

} // namespace

// Named here, found by installDialogTemplates (dialog_templates.cpp).
extern const ui::DialogTemplate dialogFlowTest{"DIALOGFLOWTEST", "Test", 0, 0, 260, 201, caption | systemMenu | modalFrame,
                                        controls};

} // namespace resources
