// The command lines of both programs, read with getopt_long: long options
// (also as --name=value), their short forms, and the program's own texts for
// a wrong use.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <span>

struct CommandOption {
    const char* name;         // without the dashes: "dir"
    char shortName;           // 0: none
    int values;               // 0, 1, or 2 (the second is the next argument)
    const char* missingText;  // said when a value is missing: "--dir needs a directory"
};

using OptionValues = std::array<const char*, 2>;

// Reads argv in order: `take` gets each option by its index in `options`
// with its values, `positional` each other argument; either may end the
// reading with an exit code. A wrong use prints "PROGRAM: what" and "Try
// 'PROGRAM --help'." on stderr and gives 2. With `leaveSingleDash`, an
// argument of one dash that is no short option here is left alone (Qt's own,
// such as -platform).
std::optional<int> readCommandOptions(const char* program, int argc, char** argv, std::span<const CommandOption> options,
                                      bool leaveSingleDash,
                                      const std::function<std::optional<int>(std::size_t, const OptionValues&)>& take,
                                      const std::function<std::optional<int>(const char*)>& positional);

// Prints a wrong use as readCommandOptions does, and gives 2.
int wrongCommandUse(const char* program, const char* what, const char* argument);
