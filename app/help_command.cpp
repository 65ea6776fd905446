#include "app/help_command.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "app/window_registry.h"
#include "platform/process/start_directory.h"

namespace {

void manualPath(char (&path)[startDirectorySize + 32]) {
    std::snprintf(path, sizeof path, "%s%s", startDirectory.data(), helpDocumentPath);
}

// Also called later, when neither the desktop's opener nor the program's own
// viewer could show the manual. The last line says where it is, to open by hand.
void reportMissingViewer() {
    const ui::Handle main = windowRegistry.mainWindow.load();
    if (main == ui::nullHandle) return; // the program is ending
    char path[startDirectorySize + 32];
    manualPath(path);
    char text[startDirectorySize + 256];
    std::snprintf(text, sizeof text,
                  "You must have Adobe Reader to view help.\nYou can download Adobe Reader at %s.\nThe manual: %s",
                  pdfReaderDownloadAddress, path);
    ui::messageBox(main, text, "Help file requires pdf reader.");
}

} // namespace

void openHelpDocument() {
    char path[startDirectorySize + 32];
    manualPath(path);
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        ui::messageBox(windowRegistry.mainWindow.load(), "The help file is not installed.", "Help error");
        return;
    }
    close(file);
    ui::openDocument(path, reportMissingViewer);
}
