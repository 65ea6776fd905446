/*
 * Asks for a run record and a target name, then writes the record as a workbook; cancelling either
 * dialog ends the command with nothing written, and only a failure is reported.
 */
#include "app/record_workbook_command.h"

#include <filesystem>
#include <string>

#include "app/window_registry.h"
#include "platform/process/start_directory.h"
#include "platform/ui/ui.h"
#include "record/run_record_xlsx.h"
#include "record/run_recorder.h"

void saveRecordWorkbookCommand() {
    const ui::Handle main = windowRegistry.mainWindow.load();
    // The last record, else the folder the records are in.
    std::string start = lastRunRecordPath();
    if (start.empty()) start = std::string(startDirectory.data()) + "/runs";
    const ui::FileDialogResult record = ui::openFileDialog(main, "*.csv", start);
    if (!record.accepted) return;
    // Offers the record's own name beside it: runs/a.csv gives runs/a.xlsx.
    const std::string workbookPath = std::filesystem::path(record.path).replace_extension(".xlsx").string();
    ui::FileDialogResult workbook = ui::saveFileDialog(main, "*.xlsx", workbookPath);
    if (!workbook.accepted) return;
    // The extension is appended, not swapped: b becomes b.xlsx, and b.csv becomes b.csv.xlsx.
    if (std::filesystem::path(workbook.path).extension() != ".xlsx") workbook.path += ".xlsx";
    std::string why;
    if (writeRunRecordXlsx(record.path, workbook.path, why)) return;
    ui::messageBox(main, "The workbook could not be written.\n" + why, "Error");
}
