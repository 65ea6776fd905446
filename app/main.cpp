// The program's entry point: one copy per user, the main window, the loop.
#include <QApplication>
#include <QString>
#include <clocale>
#include <optional>
#include <unistd.h>

#include "app/command_line.h"
#include "app/main_window.h"
#include "app/termination_signals.h"
#include "platform/qt/look.h"
#include "platform/qt/qt_view.h"
#include "platform/qt/single_instance.h"
#include "platform/ui/view.h"
#include "resources/dialog_templates.h"

int main(int argc, char** argv) {
    closeMainWindowOnTermination();
    if (const std::optional<int> done = runCommandLine(argc, argv)) return *done;
    QApplication application(argc, argv);
    // Qt takes the operator's locale; every number in files, on the wire and
    // on screen uses "." whatever it is.
    std::setlocale(LC_NUMERIC, "C");

    // A running copy is found by the main window's class and title.
    const QString key = QStringLiteral("%1 %2 %3").arg(mainWindowClass, mainWindowTitle).arg(getuid());
    if (ui::qt::activateRunningCopy(key)) return 0;

    ui::qt::applyLook(application);
    ui::initialise();
    ui::qt::QtView view;
    ui::setView(&view);
    resources::installDialogTemplates();
    ui::setKeyDownHook(enterKeyRule);
    if (createMainWindow() == ui::nullHandle) return 0;
    const int exitCode = ui::runMessageLoop();
    ui::setView(nullptr);
    return exitCode;
}
