// The main window's menu MENU_1.
#pragma once

#include <span>

#include "platform/ui/ui.h"

namespace resources {
std::span<const ui::Menu> mainMenu();
}
