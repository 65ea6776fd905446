// Every fixed move is given an end deadline: its predicted time at the sent
// count and rate, a tenth more, and two seconds. A move whose end the
// controller has not reported by then is a fault, "The pump did not report
// the end of the move": recorded, told to the operator in a box, and the end
// of a run that nobody watches. A method row's move keeps its motion state,
// so the method waits at the row (nothing is chained onto a move whose end
// was not seen) until the controller reports the end or the run is reset;
// any other move is taken as not done and its motion state cleared.
//
// A method row sent to a controller without its resident program gets no
// deadline: that controller reports no end at all, and the method waits at
// the row as the pump state line says, with no box per row.
#pragma once

#include <cstdint>
#include <string>

// The box's first line.
inline constexpr const char* endNotReportedText = "The pump did not report the end of the move";
// The margin: predicted seconds times marginFactor, plus marginSeconds.
inline constexpr double endMarginFactor = 1.1;
inline constexpr double endMarginSeconds = 2.0;

// Any thread, as a fixed move is issued: it takes about `seconds`.
void expectReportedEnd(double seconds);
// The runner, right after it issued a row's move: the move is that row's.
void expectedEndIsMethodRows();
// Communication thread, each pass: true when the move's deadline passed on
// this call.
bool checkUnreportedEnd(std::uint32_t nowTick);
// Forgets the move waited for (a stop, an initialisation, tests).
void forgetUnreportedEnd();

// Any thread: deadlines passed since the start, and the text of the last.
[[nodiscard]] unsigned movesEndNotReported();
std::string endNotReportedFaultText();
