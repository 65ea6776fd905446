// The dialog templates of the program, one file each.
#pragma once

#include "platform/ui/ui.h"

namespace resources {

extern const ui::DialogTemplate dialogFlowTest; // "DIALOGFLOWTEST"
extern const ui::DialogTemplate dialogSetup;    // "DIALOGSETUP"
extern const ui::DialogTemplate dialogIoLog;    // "DIALOG_1"
extern const ui::DialogTemplate dialogInit;     // "DIALOGINIT"
extern const ui::DialogTemplate dialogMethod;   // "DIALOGMETHOD"
extern const ui::DialogTemplate dialogError;    // "DIALOGERROR"
extern const ui::DialogTemplate dialogFirst;    // "DIALOGFIRST"
extern const ui::DialogTemplate dialogTerminal; // "DIALOGTERMINAL"
extern const ui::DialogTemplate dialogStatus;   // "DIALOGSTATUS"
extern const ui::DialogTemplate dialogCalibrate; // "DIALOGCALIBRATE"
extern const ui::DialogTemplate dialogRunView;  // "DIALOGRUNVIEW"

// Makes every template above known to ui::createDialog.
void installDialogTemplates();

} // namespace resources
