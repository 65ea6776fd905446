// The dialog templates of the program, one file each.
#pragma once

#include "platform/ui/ui.h"

namespace resources {

// Makes every template of the program (one file each) known to
// ui::createDialog, by its name.
void installDialogTemplates();

} // namespace resources
