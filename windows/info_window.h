// The information window: what the program is for, or its version.
#pragma once

#include <string_view>

#include "platform/ui/ui.h"

// The text field.
inline constexpr int infoTextField = 6000;

// The adjacent literals join into one string, with line feeds between lines and none at the end.
inline constexpr std::string_view infoPurposeText =
    "DOSEL serves to set up, test and demonstrate the PX pump\n"
    "of Dosel Instruments. It controls one pump and one electric\n"
    "valve actuator of Dosel Instruments, each on its own serial port.";
inline constexpr std::string_view infoVersionText = "DOSEL - Liquid Handling Software\n"
                                                    "Version 20160803a\n"
                                                    "Dosel Instruments";

// Initialisation sets no text: send WM_USER with msg::showPurpose or msg::showVersion in wParam's
// low word. A later message replaces the text.
ui::LResult infoWindowProc(ui::Handle window, unsigned message, ui::WParam wParam,
                           ui::LParam lParam);
