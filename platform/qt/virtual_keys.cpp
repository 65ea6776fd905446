/*
 * Translates a Qt key code in two stages: a table is searched for the named keys, then digits,
 * letters and function keys are worked out from their ranges, and a key that fits neither gives no
 * code.
 */
#include "platform/qt/virtual_keys.h"

#include <array>
#include <utility>

#include <Qt>

#include "platform/ui/ui.h"

namespace ui::qt {

namespace {

// Several Qt keys may share one code, as Tab and Backtab share 0x09, so the mapping cannot be
// reversed.
constexpr std::array<std::pair<int, int>, 22> namedKeys{{
    {Qt::Key_Return, ui::VK_RETURN},
    {Qt::Key_Enter, ui::VK_RETURN},
    {Qt::Key_Escape, ui::VK_ESCAPE},
    {Qt::Key_Backspace, 0x08},
    {Qt::Key_Tab, 0x09},
    {Qt::Key_Backtab, 0x09},
    {Qt::Key_Shift, 0x10},
    {Qt::Key_Control, 0x11},
    {Qt::Key_Alt, 0x12},
    {Qt::Key_Pause, 0x13},
    {Qt::Key_Space, 0x20},
    {Qt::Key_PageUp, 0x21},
    {Qt::Key_PageDown, 0x22},
    {Qt::Key_End, 0x23},
    {Qt::Key_Home, 0x24},
    {Qt::Key_Left, 0x25},
    {Qt::Key_Up, 0x26},
    {Qt::Key_Right, 0x27},
    {Qt::Key_Down, 0x28},
    {Qt::Key_Insert, 0x2D},
    {Qt::Key_Delete, 0x2E},
    {Qt::Key_Menu, 0x5D},
}};

constexpr int vkF1 = 0x70;

} // namespace

std::optional<int> virtualKeyFor(int qtKey) {
    for (const auto& [qt, vk] : namedKeys)
        if (qt == qtKey) return vk;
    // Letters and digits share their codes with upper-case ASCII.
    if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)) return qtKey;
    // Both ranges run without gaps: F5 lies four past F1 and gives 0x70 + 4 = 0x74.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return vkF1 + (qtKey - Qt::Key_F1);
    return std::nullopt;
}

} // namespace ui::qt
