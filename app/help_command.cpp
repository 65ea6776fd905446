#include "app/help_command.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "app/start_directory.h"
#include "app/window_registry.h"

namespace {

// Also called later, when the desktop's opener ends without a viewer.
void reportMissingViewer() {
    const ui::Handle main = windowRegistry.mainWindow.load();
    if (main == ui::nullHandle) return; // the program is ending
    char text[256];
    std::snprintf(text, sizeof text, "You must have Adobe Reader to view help.\nYou can download Adobe Reader at %s.",
                  pdfReaderDownloadAddress);
    ui::messageBox(main, text, "Help file requires pdf reader.");
}

} // namespace

void openHelpDocument() {
    char path[startDirectorySize + 32];
    std::snprintf(path, sizeof path, "%s%s", startDirectory.data(), helpDocumentPath);
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        ui::messageBox(windowRegistry.mainWindow.load(), "The help file is not installed.", "Help error");
        return;
    }
    close(file);
    ui::openDocument(path, reportMissingViewer);
}
