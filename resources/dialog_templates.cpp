/*
 * Gathers the dialog templates into one table and hands it to the ui layer.
 */
#include "resources/dialog_templates.h"

#include <array>

namespace resources {

void installDialogTemplates() {
    // A new dialog needs an entry and a higher count; a count above the entries leaves null
    // pointers at the end.
    static constexpr std::array<const ui::DialogTemplate*, 11> all{
        &dialogFlowTest, &dialogSetup,    &dialogIoLog,  &dialogInit,   &dialogMethod,
        &dialogError,    &dialogFirst,    &dialogTerminal, &dialogStatus, &dialogCalibrate,
        &dialogRunView};
    ui::installDialogTemplates(all);
}

} // namespace resources
