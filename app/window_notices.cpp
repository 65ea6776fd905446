/*
 * Turns a notice from the layers below into something on the screen, with the kind of notice
 * choosing the window. Plain notices are posted, so the caller goes on at once, and they are lost
 * when their window is closed. A serial log line and an initialisation step are sent instead, so
 * the caller waits until the window has handled them, and a message box holds the caller until it
 * is answered.
 */
#include "app/window_notices.h"

#include <algorithm>
#include <array>
#include <string>

#include "app/messages.h"
#include "app/window_registry.h"
#include "windows/init_window.h"

namespace {

inline constexpr int ioLogEditId = 3000;

} // namespace

void showNotice(Notice notice, int detail, std::string_view text) {
    switch (notice) {
    case Notice::TerminalReplies: msg::postUser(windowRegistry.terminalWindow.load(), msg::terminalReplies); return;
    case Notice::PortLeftClosed: msg::postUser(windowRegistry.mainWindow.load(), msg::portLeftClosed, detail); return;
    case Notice::MoveEndNotReported: msg::postUser(windowRegistry.mainWindow.load(), msg::moveEndNotReported); return;
    case Notice::RunRecordFailed: msg::postUser(windowRegistry.mainWindow.load(), msg::runRecordFailed); return;
    case Notice::MethodModeChanged: msg::postUser(windowRegistry.methodWindow.load(), msg::showMode); return;
    case Notice::DeviceTimeout: msg::postUser(windowRegistry.mainWindow.load(), msg::deviceTimeout, detail); return;
    case Notice::PumpMotionChanged: msg::postUser(windowRegistry.mainWindow.load(), msg::pumpMotionChanged); return;
    // Posted as the Cancel command, so the Init window ends by its own handling.
    case Notice::InitEnded: msg::postCommand(windowRegistry.initWindow.load(), ui::IDCANCEL); return;
    case Notice::SerialLogLine: {
        // Waits until the UI thread has put it in, as the line before it.
        const ui::Handle log = windowRegistry.ioLogWindow.load();
        if (log == ui::nullHandle) return;
        // On the communication thread: no allocation, the line's own length at most.
        std::array<char, 512> line{};
        // One byte stays zero as the terminator, since a string_view need not have one: a line of
        // 600 characters is cut to 511, one of 80 goes in whole.
        const std::size_t length = std::min(text.size(), line.size() - 1);
        text.copy(line.data(), length);
        // Sent, not posted: the message carries the address of the local buffer, which must last
        // until the text is in.
        ui::sendMessage(ui::dlgItem(log, ioLogEditId), ui::EM_REPLACESEL, 0, reinterpret_cast<ui::LParam>(line.data()));
        return;
    }
    case Notice::RingWrapped:
        ui::messageBox(windowRegistry.mainWindow.load(), "Fatal Communication Error", "");
        return;
    case Notice::RunRecordFailureBox:
        ui::messageBox(windowRegistry.mainWindow.load(), std::string(text).c_str(), "Error");
        return;
    case Notice::InitStarted:
        // One Init window at most: one still open goes by its own Cancel.
        if (windowRegistry.initWindow.load() == ui::nullHandle)
            windowRegistry.initWindow.store(
                ui::createDialog("DIALOGINIT", windowRegistry.mainWindow.load(), initWindowProc));
        return;
    case Notice::InitStep: msg::sendUser(windowRegistry.initWindow.load(), msg::initStep); return;
    case Notice::NoPumpPort:
        ui::messageBox(windowRegistry.mainWindow.load(), std::string(text).c_str(), "fyi");
        return;
    }
}
