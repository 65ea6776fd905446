// Qt key codes as the layer's virtual-key codes.
#pragma once

#include <optional>

namespace ui::qt {

// The virtual-key code of a Qt key; none for keys the layer has no code for.
std::optional<int> virtualKeyFor(int qtKey);

} // namespace ui::qt
