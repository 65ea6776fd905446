#include "resources/main_menu.h"

#include <array>

#include "app/messages.h"

namespace resources {

namespace {
// The desktop's usual shortcuts stand beside the menu's own texts and
// mnemonics; Ctrl+Q (closing the main window) belongs to the main window.
constexpr std::array<ui::MenuItem, 4> methodItems{{
    {"&New", msg::cmdNewMethod, "Ctrl+N"},
    {"&Open", msg::cmdOpenMethod, "Ctrl+O"},
    {"&Save", msg::cmdSaveMethod, "Ctrl+S"},
    {"Save &as...", msg::cmdSaveMethodAs, "Ctrl+Shift+S"},
}};
// The serial I/O log has no item of its own in the original menu; it is
// reachable here like every other window.
constexpr std::array<ui::MenuItem, 10> utilityItems{{
    {"&Test", msg::cmdTest},
    {"&Setup", msg::cmdSetup},
    {"&Calibrate", msg::cmdCalibrate},
    {"&Initialize Pump", msg::cmdInitialisePump},
    {"&Terminal", msg::cmdTerminal},
    {"Status", msg::cmdStatus},
    {"Serial I/O &log", msg::cmdIoLog},
    {"&Run view", msg::cmdRunView},
    {"&Break remote lock", msg::cmdBreakRemoteLock},
    {"Save record as &workbook...", msg::cmdSaveRecordWorkbook},
}};
constexpr std::array<ui::MenuItem, 2> helpItems{{
    {"&Help", msg::cmdHelp, "F1"},
    {"&About", msg::cmdAbout},
}};
constexpr std::array<ui::Menu, 3> menus{{
    {"&Method", methodItems},
    {"&Utility", utilityItems},
    {"&Help", helpItems},
}};
} // namespace

std::span<const ui::Menu> mainMenu() { return menus; }

} // namespace resources
