// The Method window's step list: one line per row, kept in row order by the
// sorted list box because every line begins with its row number.
#pragma once

#include "platform/ui/ui.h"

// Empties the list and adds the lines of rows 0 .. n-1.
void rebuildMethodList(ui::Handle window, int n);
// Replaces line r by the current line of row r and selects it.
void refreshMethodRow(ui::Handle window, int r);
