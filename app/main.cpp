// The program's entry point: one copy per user and display, the main window,
// the loop.
#include <QApplication>
#include <QString>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/main_window.h"
#include "app/network_interface.h"
#include "app/sila_interface.h"
#include "app/termination_signals.h"
#include "command/audit.h"
#include "core/core.h"
#include "core/settings_file.h"
#include "platform/process/start_directory.h"
#include "platform/qt/look.h"
#include "platform/qt/qt_view.h"
#include "platform/qt/single_instance.h"
#include "platform/ui/view.h"
#include "record/run_recorder.h"
#include "resources/dialog_templates.h"

namespace {

// When the display's connection breaks, the platform ends the process with
// exit() from inside a message loop: the main window's close never runs.
void endOnLostDisplay() {
    if (endSessionAtExit())
        std::fputs("dosel: the display was lost: the program ends as on a close (a pump on the line was sent its "
                   "stop line, a running method's record ended).\n",
                   stderr);
}

} // namespace

int main(int argc, char** argv) {
    closeMainWindowOnTermination();
    if (const std::optional<int> done = runCommandLine(argc, argv)) return *done;
    QApplication application(argc, argv);
    // Qt takes the operator's locale; every number in files, on the wire and
    // on screen uses "." whatever it is.
    std::setlocale(LC_NUMERIC, "C");

    if (ui::qt::activateRunningCopy(ui::qt::runningCopyEndpoint(QString::fromLatin1(mainWindowClass)))) {
        std::fputs("DOSEL already runs on this display: its window was brought to the front.\n", stderr);
        return 0;
    }

    ui::qt::applyLook(application);
    ui::initialise();
    ui::qt::QtView view;
    ui::setView(&view);
    resources::installDialogTemplates();
    ui::setKeyDownHook(enterKeyRule);
    setRunEventListener(publishRunEventToNetwork);
    std::atexit(endOnLostDisplay);
    if (createMainWindow() == ui::nullHandle) return 0;
    // The command line's address, else setup.txt's, read by the creation.
    const std::string listen = programOptions.listenAddress.empty() ? std::string(core.apiListenSetting.data()) : programOptions.listenAddress;
    std::string why;
    std::string listening;
    // The operator's certificate serves HTTPS as it serves SiLA 2.
    if (!listen.empty() && !startNetworkInterface(listen, startDirectory.data(), programOptions.silaCommandLine.certificateFile,
                                                  programOptions.silaCommandLine.keyFile, why, listening))
        std::fprintf(stderr, "dosel: no network interface: %s\n", why.c_str());
    else if (!listening.empty())
        std::fprintf(stderr, "dosel: listening on %s\n", listening.c_str());
    SilaCommandLine sila = programOptions.silaCommandLine;
    if (sila.listen.empty()) sila.listen = core.silaListenSetting.data();
    std::string silaListening;
    if (!sila.listen.empty() && !startSilaInterface(sila, startDirectory.data(), why, silaListening))
        std::fprintf(stderr, "dosel: no SiLA 2 server: %s\n", why.c_str());
    else if (!silaListening.empty())
        std::fprintf(stderr, "dosel: SiLA 2 server on %s\n", silaListening.c_str());
    // Before the windows go: no call is served while they are destroyed.
    setClosingHook([] {
        stopSilaInterface();
        stopNetworkInterface();
    });
    // Again once every module is loaded, so that it runs before their objects
    // (running threads among them) are destroyed; the later run finds it done.
    std::atexit(endOnLostDisplay);
    const int exitCode = ui::runMessageLoop();
    stopSilaInterface();
    stopNetworkInterface();
    ui::setView(nullptr);
    // The trail's head, for a copy kept elsewhere.
    if (const std::string trail = cmd::auditClosingText(); !trail.empty())
        std::fprintf(stderr, "dosel: closed; %s\n", trail.c_str());
    return exitCode;
}
