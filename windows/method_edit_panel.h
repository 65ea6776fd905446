// The Method window's edit panel: the controls that show and change the row
// being edited (currentStep) while the method mode is Editing.
#pragma once

#include "platform/ui/ui.h"

// Shows row currentStep in the panel; the panel's own field changes write the
// shown values back into the row.
void fillEditPanel(ui::Handle window);

// The panel's controls and the row buttons (Up, Dn, Insert, Duplicate,
// Delete). True when `id` is one of them; outside Edit mode they change nothing.
bool editPanelCommand(ui::Handle window, int id, unsigned notification);
