#include "resources/dialog_templates.h"

#include <array>

namespace resources {

void installDialogTemplates() {
    static constexpr std::array<const ui::DialogTemplate*, 10> all{
        &dialogFlowTest, &dialogSetup,    &dialogIoLog,  &dialogInit,   &dialogMethod,
        &dialogError,    &dialogFirst,    &dialogTerminal, &dialogStatus, &dialogCalibrate};
    ui::installDialogTemplates(all);
}

} // namespace resources
