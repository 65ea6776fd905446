/*
 * Runs the New, Open, Save and Save as steps on one shared method: the table, path, title and
 * changed mark in core. The save commands meet in writeMethod, which writes to the path already
 * set in core, so Save as puts the new path there first and restores the old one when the write
 * fails. screen.closeAfterSave carries a pending close across the dialogs; a save that succeeds
 * posts the close, and giving up or failing clears it. Outcomes of New and of file reads and
 * writes go to the audit log.
 */
#include "windows/method_commands.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "app/main_window.h"
#include "app/messages.h"
#include "app/window_registry.h"
#include "command/audit.h"
#include "command/method_file_name.h"
#include "core/core.h"
#include "core/method_runner.h"
#include "method/method_file.h"
#include "method/method_table.h"
#include "record/run_record_header.h"
#include "windows/method_window.h"
#include "windows/screen_state.h"

namespace {

constexpr std::string_view methodFilter = "*.pmf";

ui::Handle mainWindow() { return windowRegistry.mainWindow.load(); }

// A failed save leaves the method marked as changed and the window open.
void saveFailed() {
    // Otherwise a later save would still close the window.
    screen.closeAfterSave.store(0);
    ui::messageBox(mainWindow(), "The method file could not be written.", "Error");
}

// The changed mark is cleared only after a successful write, and saveMethodBeforeQuitting relies
// on it.
bool writeMethod() {
    const std::string action = "method save: " + std::string(core.methodFilePath.data());
    if (writeMethodFile(core.methodTable, core.methodFilePath.data(), core.methodTable.stepCount.load()) == 0) {
        cmd::audit(action, cmd::failed(cmd::code::writeFailed, "The method file could not be written."));
        saveFailed();
        return false;
    }
    // The hash is taken from the file after the write, so it describes what is on disk.
    cmd::audit(action, cmd::done(std::to_string(core.methodTable.stepCount.load()) + " rows, SHA-256 " +
                                 fileSha256(core.methodFilePath.data())));
    core.methodModified.store(0);
    return true;
}

void closeIfAsked() {
    if (screen.closeAfterSave.load() != 0) msg::postCommand(windowRegistry.methodWindow.load(), msg::cmdCloseMethod);
}

// The dialog asked about the name the operator typed; the file written may
// have another name (run.txt becomes run.pmf), which must not be replaced
// unasked.
bool mayReplace(std::string_view chosenPath, const std::array<char, 161>& target) {
    const std::string_view targetPath = target.data();
    std::error_code ignored;
    if (targetPath == chosenPath || !std::filesystem::exists(std::filesystem::path(targetPath), ignored)) return true;
    // Without a slash rfind gives npos, npos + 1 wraps to 0 and the whole path is the name.
    const std::string_view name = targetPath.substr(targetPath.rfind('/') + 1);
    std::array<char, 200> question{};
    std::snprintf(question.data(), question.size(), "%.*s already exists.\nDo you want to replace it?",
                  static_cast<int>(name.size()), name.data());
    return ui::messageBox(mainWindow(), question.data(), "Save as", ui::BoxButtons::YesNoCancel) == ui::IDYES;
}

int showLoaded(int rows) {
    // Stored before the window opens; a result of 0 rows leaves the method empty and opens
    // nothing.
    core.methodTable.stepCount.store(rows);
    if (rows != 0) openMethodWindow();
    return rows;
}

} // namespace

void newMethodCommand() {
    setMethodMode(MethodMode::Idle);
    // With path and title empty, the next Save goes to Save as.
    core.methodFilePath.fill('\0');
    core.methodFileTitle.fill('\0');
    core.methodTable.stepCount.store(0);
    openMethodWindow();
    cmd::audit("method new", cmd::done("An empty method was opened."));
}

void openMethodCommand() {
    // Before the dialog: the stop line goes out even when the operator cancels.
    setMethodMode(MethodMode::Idle);
    const ui::FileDialogResult chosen = ui::openFileDialog(mainWindow(), methodFilter, core.methodFilePath.data());
    if (!chosen.accepted) return;
    // Hashed before the file is taken, so that a refusal identifies its contents too.
    const std::string action = "method open: " + chosen.path + ", SHA-256 " + fileSha256(chosen.path.c_str());
    const auto refused = [&action](const std::string& text) {
        cmd::audit(action, cmd::refused(cmd::code::fileRefused, text));
        ui::messageBox(mainWindow(), text.c_str(), "fyi");
    };
    if (!cmd::takeMethodFile(chosen.path, chosen.title)) {
        refused("There was a problem with this file");
        return;
    }
    if (const int rows = showLoaded(readMethodFile(core.methodTable, core.methodFilePath.data())); rows != 0) {
        cmd::audit(action, cmd::done("The method was loaded: " + std::to_string(rows) + " rows."));
        return;
    }
    // The box, with why on a line of its own.
    refused("There was a problem with this file\n" + methodFileProblem(core.methodTable, core.methodFilePath.data()));
}

void saveMethodCommand() {
    // An empty title marks a method without a file. closeAfterSave stays set here, so the posted
    // Save as can still finish the close.
    if (core.methodFileTitle[0] == '\0') {
        msg::postCommand(mainWindow(), msg::cmdSaveMethodAs);
        return;
    }
    if (writeMethod()) closeIfAsked();
}

void saveMethodAsCommand() {
    const ui::FileDialogResult chosen = ui::saveFileDialog(mainWindow(), methodFilter, core.methodFilePath.data());
    if (!chosen.accepted) {
        // The operator gave up saving, and with it the close that asked for it.
        screen.closeAfterSave.store(0);
        return;
    }
    std::array<char, 161> target{};
    if (!methodFilePathFor(chosen.path, target)) {
        saveFailed();
        return;
    }
    if (!mayReplace(chosen.path, target)) {
        screen.closeAfterSave.store(0);
        return;
    }
    // writeMethod reads the path from core, so the target must be in place before the call and the
    // old pair kept for going back.
    const std::array<char, 161> previousPath = core.methodFilePath;
    const MethodFileTitle previousTitle = core.methodFileTitle;
    core.methodFilePath = target;
    methodFileTitleFor(chosen.title, core.methodFileTitle);
    if (!writeMethod()) {
        // The method still belongs to the file it came from, if any.
        core.methodFilePath = previousPath;
        core.methodFileTitle = previousTitle;
        return;
    }
    msg::postUser(windowRegistry.methodWindow.load(), msg::showFileTitle);
    closeIfAsked();
}

bool saveMethodBeforeQuitting() {
    // Called directly, not posted, because the result is needed on return. Cancelling or failing
    // leaves the changed mark as it was.
    if (core.methodFileTitle[0] == '\0') saveMethodAsCommand();
    else writeMethod();
    return core.methodModified.load() == 0;
}
