/*
 * Lays out the Run view window as constant data, a control table and its template. Fields that
 * show the state of the run are read-only; the repetition count is the one field the user can type
 * in. The ids come from the window's own header, so a renamed one fails to compile here instead of
 * silently missing its control.
 */
#include "resources/dialog_templates.h"

#include <array>

#include "windows/run_view_window.h"

namespace resources {

using namespace ui::style;
using K = ui::ControlKind;

namespace {

using namespace runview;

// Captions are 10 high and fields 12, so a caption sits one unit lower than its field to stay
// centred, as 9 beside 8 in the first row. The widest rows end at x 415, as 48 + 367 and 360 + 55
// do, which leaves a margin of 5 in the 420 wide window. The controls end at y 122 of 330, and the
// rest of the height has none.
constexpr std::array<ui::ControlTemplate, 25> controls{{
    {K::Text, -1, "Row", 5, 9, 40, 10, right},
    {K::Edit, rowField, "", 48, 8, 367, 12, readOnly | border, "Current row"},
    {K::Text, -1, "Repetition", 5, 25, 40, 10, right},
    {K::Edit, repetitionField, "", 48, 24, 40, 12, readOnly | right | border, "Repetition"},
    {K::Text, -1, "Elapsed", 95, 25, 40, 10, right},
    {K::Edit, elapsedField, "", 138, 24, 50, 12, readOnly | right | border, "Elapsed time since Run"},
    {K::Text, -1, "Remaining", 195, 25, 45, 10, right},
    {K::Edit, remainingField, "", 243, 24, 172, 12, readOnly | border, "Remaining time of the repetition"},
    {K::Text, -1, "Net volume", 5, 41, 40, 10, right},
    {K::Edit, volumeField, "", 48, 40, 60, 12, readOnly | right | border, "Net volume in uL"},
    {K::Text, -1, "uL", 111, 41, 12, 10},
    {K::Text, -1, "Flow", 125, 41, 20, 10, right},
    {K::Edit, flowField, "", 148, 40, 60, 12, readOnly | right | border, "Flow in uL/min"},
    {K::Text, -1, "uL/min", 211, 41, 28, 10},
    {K::Text, -1, "Valve", 240, 41, 25, 10, right},
    {K::Edit, valveField, "", 268, 40, 30, 12, readOnly | right | border, "Valve position"},
    {K::Text, -1, "Method check", 5, 57, 80, 10},
    {K::Edit, checkField, "", 5, 67, 410, 34, readOnly | multiLine | vScroll | border, "Method check"},
    {K::Text, -1, "Repeat", 5, 106, 30, 10, right},
    {K::Edit, repeatCountField, "2", 38, 104, 24, 12, right | border | digitsOnly, "Repetitions"},
    {K::Text, -1, "times", 65, 106, 22, 10},
    {K::PushButton, runRepeatedButton, "Run", 90, 104, 40, 13, 0, "Run the method that many times"},
    {K::Text, pumpStateText, "", 135, 104, 160, 18},
    {K::PushButton, savePlotButton, "Save plot...", 300, 104, 55, 13},
    {K::PushButton, saveDataButton, "Save data...", 360, 104, 55, 13},
}};

} // namespace

// Named here, found by installDialogTemplates (dialog_templates.cpp).
extern const ui::DialogTemplate dialogRunView{"DIALOGRUNVIEW", "Run view", 410, 20, 420, 330,
                                       caption | systemMenu | modalFrame, controls};

} // namespace resources
