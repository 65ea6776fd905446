// The valve actuator's command lines for the valve steps of a method.
#pragma once

#include <array>
#include <atomic>
#include <string_view>

enum class ValveKind { MultiPosition = 1, TwoPosition = 2 };
enum class ValveDirection { Short = 1, CW = 2, CCW = 3 };

struct ValveLine {
    std::array<char, 16> text{};
    int length = 0;
    std::string_view view() const { return {text.data(), static_cast<std::size_t>(length)}; }
};

// "go<n>", "cw<n>" or "cc<n>" for a multi-position valve (any direction other
// than CW and CCW goes the short way); "goA" or "goB" for a two-position valve.
ValveLine formatValveLine(int position, int direction, ValveKind kind);
