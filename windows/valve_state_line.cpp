#include "windows/valve_state_line.h"

#include "core/core.h"
#include "serial/channel.h"
#include "serial/port_access.h"
#include "serial/reconnect.h"
#include "settings/configured_port.h"

namespace {

std::string portName(int index) {
    return index >= 0 && index < port::portCount ? portNames[static_cast<std::size_t>(index)].data() : std::string();
}

} // namespace

std::string valveStateWindowText() {
    const std::string port = portName(core.valve.portIndex.load());
    if (deviceGone(core.valve)) return "Valve: lost (" + port + " hung up)";
    if (core.valve.handle.load() != port::nullHandle) return "Valve: ready (" + port + ")";
    // A port that did not open at start is named in its reason ("COM50: no device").
    const std::string why = unopenedPortReason(core.valve);
    const std::string named = why.empty() ? port : why.substr(0, why.find(':'));
    return "Valve: not connected (" + (named.empty() ? std::string("no port chosen") : named) + ")";
}

void showValveStateLine(ui::Handle window, int id) {
    const ui::Handle line = ui::dlgItem(window, id);
    const std::string text = valveStateWindowText();
    if (line != ui::nullHandle && ui::windowText(line) != text) ui::setWindowText(line, text);
}
