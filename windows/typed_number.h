// Numbers as an operator types them into a window. A lab on a decimal-comma
// locale types "1,5": the comma stands for the decimal point. Anything after
// the number is left unread, by the file rules (longest valid prefix), and the
// window says on a line of its own what it read, so the number dosed is the
// one on the screen. Files, setup.txt and the network keep "." only.
#pragma once

#include <span>
#include <string_view>

#include "platform/ui/ui.h"

struct TypedNumber {
    double value = 0.0;
    // The whole text was one number written with a point (blanks around it
    // allowed): nothing to tell the operator.
    bool plain = true;
};

// One comma with no point before it becomes the point: "1,5" is 1.5. Returns
// where it stood, or npos.
std::size_t decimalCommaToPoint(std::span<char> text);

// The number an operator typed; 0 (not plain) when no number starts the text.
[[nodiscard]] TypedNumber readTypedNumber(std::string_view text);

// The first readSize - 1 characters of a field (at most 63), as an operator typed them.
[[nodiscard]] TypedNumber readTypedField(ui::Handle field, int readSize);

// "read as 1.5 µL" when the field's text was not plain, "" otherwise; value is
// what the window takes, after its own rounding.
void showReadAs(ui::Handle line, const TypedNumber& typed, double value, std::string_view unit);
