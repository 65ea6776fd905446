/*
 * Formats rows of core.methodTable into the list box, either all of them into an emptied list or
 * one in place of its old line.
 */
#include "windows/method_step_list.h"

#include <algorithm>

#include "core/core.h"
#include "method/method_list_line.h"
#include "method/method_table.h"
#include "windows/method_window.h"

void rebuildMethodList(ui::Handle window, int n) {
    const ui::Handle list = ui::dlgItem(window, methodctl::stepList);
    ui::resetContent(list);
    const int rows = std::clamp(n, 0, methodRowCount);
    for (int r = 0; r < rows; ++r) ui::addString(list, formatMethodRow(core.methodTable, r).data());
}

void refreshMethodRow(ui::Handle window, int r) {
    if (r < 0 || r > lastMethodRow) return;
    const ui::Handle list = ui::dlgItem(window, methodctl::stepList);
    ui::deleteString(list, r);
    // The sorted box puts the line back at index r by its row number, so r can be selected next.
    ui::addString(list, formatMethodRow(core.methodTable, r).data());
    ui::setCurSel(list, r);
}
