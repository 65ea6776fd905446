/*
 * Gathers the templates defined across the dialog sources into one table and hands it to the ui
 * layer.
 */
#include "resources/dialog_templates.h"

#include <array>

namespace resources {

// Each defined in its own file.
extern const ui::DialogTemplate dialogFlowTest;
extern const ui::DialogTemplate dialogSetup;
extern const ui::DialogTemplate dialogIoLog;
extern const ui::DialogTemplate dialogInit;
extern const ui::DialogTemplate dialogMethod;
extern const ui::DialogTemplate dialogError;
extern const ui::DialogTemplate dialogFirst;
extern const ui::DialogTemplate dialogTerminal;
extern const ui::DialogTemplate dialogStatus;
extern const ui::DialogTemplate dialogCalibrate;
extern const ui::DialogTemplate dialogRunView;

void installDialogTemplates() {
    // A new template needs a declaration above, an entry here and a higher count: a count too low
    // fails to compile, one too high leaves a null pointer at the end.
    static constexpr std::array<const ui::DialogTemplate*, 11> all{
        &dialogFlowTest, &dialogSetup,    &dialogIoLog,  &dialogInit,   &dialogMethod,
        &dialogError,    &dialogFirst,    &dialogTerminal, &dialogStatus, &dialogCalibrate,
        &dialogRunView};
    ui::installDialogTemplates(all);
}

} // namespace resources
