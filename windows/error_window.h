// The Error window: a device stopped answering.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "command/device_timeout_texts.h"
#include "platform/ui/ui.h"

// The text field.
inline constexpr int errorTextField = 5000;

// The text of the open Error window, which closes, as its OK closes it;
// empty when none is open.
std::string takeErrorReport();

ui::LResult errorWindowProc(ui::Handle window, unsigned message, ui::WParam wParam,
                            ui::LParam lParam);
