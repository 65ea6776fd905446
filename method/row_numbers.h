// The numbers of a method row as a file gives them: each must be a number
// read whole, or the decoding's longest-prefix rule would run a number the
// file never said ("1,5" decodes as 1, a wait of "2.9" as 2 s).
#pragma once

#include <string>

struct MethodRow;

// What is wrong with the row's numbers, for a person, naming the field and
// its text ("volume '1,5' is not a number: use a decimal point"); empty when
// every field the row's kind reads as a number is one.
std::string rowNumberProblem(const MethodRow& row);
