// A fixed move sent to a controller without its resident program never
// reports its end: the program would show it moving for good. Such a move is
// given its predicted time plus a margin; when no end came by then, its
// motion state is cleared and the operator told "The pump did not report the
// end of the move".
#pragma once

#include <cstdint>

// The box's first line.
inline constexpr const char* endNotReportedText = "The pump did not report the end of the move";

// Any thread, as the move is issued: it takes about `seconds`.
void expectUnreportedEnd(double seconds);
// Communication thread, each pass: true when the move's time ran out on this
// call (its motion state is cleared then).
bool checkUnreportedEnd(std::uint32_t nowTick);
// Forgets the move waited for (tests, an initialisation).
void forgetUnreportedEnd();
