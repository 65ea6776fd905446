#include "resources/dialog_templates.h"

namespace resources {

using namespace ui::style;
using K = ui::ControlKind;

namespace {

// Everything from y 217 down is the edit panel, below the template's height:
// the window grows to show it in Edit mode.
constexpr ui::ControlTemplate methodControls[] = {
    {K::GroupBox, -1, "System Settings", 5, 8, 248, 28},
    {K::Text, 2011, "", 7, 20, 244, 10, centre, "Settings summary"},
    // What the program knows of the pump, beside the lamps, and of the valve under it.
    {K::Text, 4030, "", 258, 10, 137, 17},
    {K::Text, 4031, "", 258, 27, 137, 9},
    {K::GroupBox, -1, "", 5, 39, 99, 49},
    {K::Text, 4002, "Method:", 9, 51, 90, 10, centre},
    // Three lines: "Status: waiting for Event at row 3: press Event" wraps.
    {K::Text, 4003, "Status:", 9, 62, 90, 25, centre},
    {K::GroupBox, -1, "", 110, 39, 78, 49},
    {K::PushButton, 4004, "Run", 116, 51, 30, 12},
    {K::PushButton, 4005, "Reset", 150, 51, 30, 12},
    {K::CheckBox, 4010, "Repeat", 124, 68, 36, 12},
    {K::GroupBox, -1, "", 194, 39, 99, 49, 0, "Lamps"},
    {K::Text, -1, "Ready", 195, 45, 30, 8, right},
    {K::Text, -1, "Wait", 195, 56, 30, 8, right},
    {K::Text, -1, "Dispense", 246, 45, 30, 8, right},
    {K::Text, -1, "Aspirate", 246, 56, 30, 8, right},
    {K::Text, -1, "Wash", 246, 67, 30, 8, right},
    {K::Text, -1, "Valve", 246, 77, 30, 8, right},
    {K::GroupBox, -1, "", 300, 39, 44, 37},
    {K::PushButton, 4006, "Event", 306, 53, 32, 12},
    {K::GroupBox, -1, "", 350, 39, 44, 49},
    {K::PushButton, 4008, "Edit", 356, 50, 32, 12},
    {K::PushButton, 4201, "Close", 356, 68, 32, 12},
    {K::Text, 4007, " #   Action          uL.         uL./min.       Wait(sec)       Event            ", 5, 93, 390,
     12, centre, "Column heads"},
    {K::ListBox, 4200, "", 5, 103, 390, 120, sorted | notify | vScroll | border, "Step list"},

    {K::GroupBox, -1, "Method Edit", 5, 217, 390, 86},
    {K::GroupBox, -1, "Pump", 25, 225, 206, 39},
    {K::GroupBox, -1, "Valve", 25, 264, 206, 32},
    {K::Text, 4112, "", 8, 233, 12, 10, centre, "Row number"},
    // One group of automatic radio buttons: choosing one clears the others.
    {K::RadioButton, 4101, "Aspirate", 32, 233, 46, 10, groupStart},
    {K::RadioButton, 4102, "Dispense", 32, 242, 46, 10},
    {K::RadioButton, 4103, "Wash", 32, 252, 46, 10},
    {K::RadioButton, 4104, "Multi-Pos.", 32, 273, 46, 10},
    {K::RadioButton, 4105, "2-Pos.", 32, 283, 46, 10},
    {K::Text, -1, "uL.", 76, 242, 29, 10, right},
    {K::Edit, 4106, "", 107, 242, 30, 12, right | border, "Volume"},
    {K::Text, 4118, "", 80, 255, 148, 8},
    {K::Text, -1, "uL/min.", 159, 242, 29, 10, right},
    {K::Edit, 4107, "", 190, 242, 30, 12, right | border | digitsOnly, "Rate"},
    {K::Text, -1, "Wait", 246, 252, 16, 10, right},
    {K::Edit, 4108, "", 266, 251, 30, 12, right | border | digitsOnly, "Wait"},
    {K::CheckBox, 4109, "Event", 322, 251, 36, 12, 0, "Wait for Event"},
    {K::Text, -1, "Position", 76, 278, 29, 10, right},
    {K::DropDownList, 4116, "", 107, 276, 30, 100, vScroll, "Position"},
    {K::Text, -1, "Direction", 159, 278, 29, 10, right},
    {K::DropDownList, 4117, "", 190, 276, 36, 100, vScroll, "Direction"},
    {K::PushButton, 4110, "Up", 374, 233, 14, 24, 0, "Previous row"},
    {K::PushButton, 4111, "Dn", 374, 263, 14, 24, 0, "Next row"},
    {K::PushButton, 4113, "Insert", 50, 308, 40, 14},
    {K::PushButton, 4115, "Duplicate", 110, 308, 40, 14},
    {K::PushButton, 4114, "Delete", 170, 308, 40, 14},
    {K::PushButton, 4100, "End Edit", 320, 308, 40, 14},
};

} // namespace

// Named here, found by installDialogTemplates (dialog_templates.cpp).
extern const ui::DialogTemplate dialogMethod{"DIALOGMETHOD", "Method", 0, 0, 400, 214, caption | systemMenu | modalFrame,
                                      methodControls};

} // namespace resources
