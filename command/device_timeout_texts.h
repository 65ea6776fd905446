// What a person is told when a device stopped answering: the Error window's
// texts, whose first lines an unattended run's fault names.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

inline constexpr int errorMessageCount = 4;
// Each text fits a slot of this many characters with its terminator.
inline constexpr std::size_t errorMessageSlotSize = 200;

// 0 no device named, 1 pump time-out while the Setup window is open, 2 pump
// time-out otherwise, 3 valve time-out. Lines end with a line feed.
inline constexpr std::array<std::string_view, errorMessageCount> errorMessages{
    "No Error, why did this box open?",
    "Pump communication Timeout Error\n"
    "Please make sure that the power cable and the\n"
    "communication cable are connected to the pump controller.",
    "Pump communication Timeout Error\n"
    "Please make sure that the power cable and the\n"
    "communication cable areiconnected to the pump controller,\n"
    "then on the menu, select 'Utility' and then 'Initialize'.",
    "Valve communication Timeout Error\n"
    "Please make sure that the power cable and the\n"
    "communication cable are connected to the valve controller.",
};
static_assert([] {
    for (std::string_view text : errorMessages)
        if (text.size() >= errorMessageSlotSize) return false;
    return true;
}());
