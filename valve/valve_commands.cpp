/*
 * Builds one valve command: position 3 with CW gives "cw3". A two-position valve ignores the
 * direction, and any position but 1 gives "goB".
 */
#include "valve/valve_commands.h"

#include <cstdio>

ValveLine formatValveLine(int position, int direction, ValveKind kind) {
    ValveLine line;
    int length = 0;
    if (kind == ValveKind::TwoPosition) {
        length = std::snprintf(line.text.data(), line.text.size(), "go%c", position == 1 ? 'A' : 'B');
    } else {
        const char* prefix = direction == static_cast<int>(ValveDirection::CW)    ? "cw"
                             : direction == static_cast<int>(ValveDirection::CCW) ? "cc"
                                                                                  : "go";
        length = std::snprintf(line.text.data(), line.text.size(), "%s%d", prefix, position);
    }
    // The longest text, "go-2147483648", has 13 characters and fits the array.
    line.length = length > 0 ? length : 0;
    return line;
}
