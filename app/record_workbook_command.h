// "Save record as workbook...": any run record of the start directory's runs
// folder, the last one offered first, written as an .xlsx workbook with the
// writer dosel-run --xlsx uses (numbers as numbers, times as times).
#pragma once

// On the user-interface thread, from the main window's menu.
void saveRecordWorkbookCommand();
