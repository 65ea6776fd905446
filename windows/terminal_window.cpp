#include "windows/terminal_window.h"

#include <array>
#include <cstring>
#include <string_view>

#include "app/messages.h"
#include "app/window_registry.h"
#include "core/core.h"
#include "serial/channel.h"

namespace {

void sendTypedLine(ui::Handle window) {
    std::array<char, terminalLineLen + 1> line{};
    const int length = ui::getWindowText(ui::dlgItem(window, terminalOutBox), line.data(),
                                         static_cast<int>(line.size()));
    enqueueLine(std::string_view(line.data(), static_cast<std::size_t>(length)), core.pump.handle.load());
}

void showReplies(ui::Handle window) {
    const ui::Handle in = ui::dlgItem(window, terminalInBox);
    std::array<char, slotSize> reply{};
    // One message may stand for several replies, so the ring is read until it has none left.
    while (takeTerminalReply(reply)) {
        reply.back() = '\0';
        const std::size_t length = std::strlen(reply.data());
        if (length == 0) continue;
        // With its last byte zeroed a reply has at most slotSize - 1 characters, so the line end
        // and terminator, 3 bytes, just fit.
        std::array<char, slotSize + 2> text{};
        std::memcpy(text.data(), reply.data(), length);
        std::memcpy(text.data() + length, "\r\n", 3);
        ui::sendMessage(in, ui::EM_REPLACESEL, 0, reinterpret_cast<ui::LParam>(text.data()));
    }
}

void inBoxNotified(ui::Handle window, unsigned notification) {
    const ui::Handle in = ui::dlgItem(window, terminalInBox);
    // A full box is emptied as a whole, which makes room for later replies.
    if (notification == ui::EN_MAXTEXT) {
        ui::setSelection(in, 0, -1);
        ui::cut(in);
        return;
    }
    // The in box never keeps the focus; but a reply arriving while the
    // operator works in another window must not pull the focus over here,
    // where Enter would send what they type.
    if (ui::focus() == in) ui::setFocus(ui::dlgItem(window, terminalOutBox));
}

void close(ui::Handle window) {
    ui::destroyWindow(window);
    windowRegistry.terminalWindow = ui::nullHandle;
}

} // namespace

ui::LResult terminalWindowProc(ui::Handle window, unsigned message, ui::WParam wParam, ui::LParam) {
    switch (message) {
    case ui::WM_INITDIALOG:
        // Replies that came while the window was closed are not shown.
        resetTerminalRing();
        return 1;
    case ui::WM_USER:
        if (ui::lowWord(wParam) == msg::terminalReplies) {
            showReplies(window);
        } else if (ui::lowWord(wParam) == msg::terminalEnter) {
            const ui::Handle out = ui::dlgItem(window, terminalOutBox);
            // Enter pressed while another control has the focus sends nothing and leaves the typed
            // line alone.
            if (ui::focus() != out) return 1;
            sendTypedLine(window);
            ui::setWindowText(out, "");
            ui::setFocus(out);
        }
        return 1;
    case ui::WM_COMMAND:
        switch (static_cast<int>(ui::lowWord(wParam))) {
        case terminalInBox: inBoxNotified(window, ui::highWord(wParam)); return 1;
        case terminalSendButton:
            // Unlike Enter, the button leaves the line in the box, ready to be sent again.
            sendTypedLine(window);
            ui::setFocus(ui::dlgItem(window, terminalOutBox));
            return 1;
        case ui::IDCANCEL: close(window); return 1;
        default: return 0;
        }
    default:
        return 0;
    }
}
