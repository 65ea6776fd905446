/*
 * Lays out the Calibrate window as constant data: a table of controls and the template that ties
 * it to a name, title, size and style. The table has three framed parts, one below the other, and
 * a row of buttons under them. Nothing is computed or handled here; the texts that start empty and
 * the lists hold no content of their own. The ids are plain numbers, so the compiler cannot notice
 * when one no longer matches the code that uses it.
 */
#include "resources/dialog_templates.h"

#include <array>

namespace resources {

using namespace ui::style;
using K = ui::ControlKind;

namespace {

// The four numbers are x, y, width and height: the first frame runs from y 4 to 122, the next from
// 126 to 206, the last from 210 to 262. The ids follow the frames with 31xx, 32xx and 33xx, which
// also tells the two Dispense buttons apart, 3103 and 3203. Captions with -1 share that id, so a
// control that must be found needs its own.
constexpr std::array<ui::ControlTemplate, 41> controls{{
    {K::GroupBox, -1, "Displacement", 5, 4, 320, 118},
    {K::Text, -1, "Revolutions", 10, 20, 44, 10, right},
    {K::Edit, 3101, "", 58, 18, 40, 12, right | border, "Revolutions"},
    {K::Text, -1, "Flow", 102, 20, 22, 10, right},
    {K::Edit, 3102, "", 128, 18, 44, 12, right | border, "Flow"},
    {K::Text, -1, "uL/min", 175, 20, 28, 10},
    {K::PushButton, 3103, "Dispense", 262, 17, 56, 14},
    {K::Text, -1, "Delivered", 10, 38, 44, 10, right},
    {K::Edit, 3104, "", 58, 36, 40, 12, right | border, "Delivered amount"},
    {K::DropDownList, 3105, "", 102, 36, 30, 60, vScroll, "Amount unit"},
    {K::Text, -1, "Density", 134, 38, 32, 10, right},
    {K::Edit, 3106, "", 170, 36, 34, 12, right | border, "Density"},
    {K::Text, -1, "g/mL", 207, 38, 22, 10},
    {K::PushButton, 3107, "Record", 262, 35, 56, 14},
    {K::ListBox, 3108, "", 10, 54, 248, 48, vScroll | border, "Measurements"},
    {K::PushButton, 3109, "Clear", 262, 54, 56, 14},
    {K::Text, 3110, "", 10, 106, 310, 10},
    {K::GroupBox, -1, "Backlash", 5, 126, 320, 80},
    {K::Text, -1, "Volume", 10, 142, 44, 10, right},
    {K::Edit, 3201, "", 58, 140, 40, 12, right | border, "Backlash move volume"},
    {K::Text, -1, "uL", 101, 142, 14, 10},
    {K::Text, -1, "Step", 116, 142, 20, 10, right},
    {K::Edit, 3202, "", 140, 140, 40, 12, right | border, "Aspirate step volume"},
    {K::Text, -1, "uL", 183, 142, 14, 10},
    {K::PushButton, 3203, "Dispense", 10, 158, 56, 14},
    {K::PushButton, 3204, "Aspirate step", 70, 158, 60, 14},
    {K::PushButton, 3205, "Front moved", 134, 158, 60, 14},
    {K::PushButton, 3206, "Aspirate", 262, 158, 56, 14},
    {K::Text, -1, "Dispensed", 10, 178, 44, 10, right},
    {K::Edit, 3207, "", 58, 176, 40, 12, right | border, "Dispensed amount"},
    {K::Text, -1, "Aspirated", 100, 178, 36, 10, right},
    {K::Edit, 3208, "", 140, 176, 40, 12, right | border, "Aspirated amount"},
    {K::PushButton, 3209, "Compute", 262, 175, 56, 14},
    {K::Text, 3210, "", 10, 193, 310, 10},
    {K::GroupBox, -1, "Earlier calibrations", 5, 210, 320, 52},
    {K::ListBox, 3301, "", 10, 222, 310, 36, vScroll | border, "Earlier calibrations"},
    {K::Text, 3302, "", 5, 265, 320, 18},
    {K::PushButton, 3303, "Use these values", 5, 285, 72, 14},
    {K::PushButton, 3304, "Stop", 82, 285, 50, 14},
    {K::PushButton, ui::IDCANCEL, "Close", 137, 285, 50, 14},
    // What the program knows of the pump.
    {K::Text, 3305, "", 192, 285, 133, 18},
}};

} // namespace

// Named here, found by installDialogTemplates (dialog_templates.cpp).
extern const ui::DialogTemplate dialogCalibrate{"DIALOGCALIBRATE", "Calibrate", 20, 20, 330, 305,
                                         caption | systemMenu | modalFrame, controls};

} // namespace resources
