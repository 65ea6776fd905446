/*
 * Reads a program's options with getopt_long from a table of CommandOption rows. The arguments are
 * first filtered into a copy, then the table is translated into getopt_long's long and short
 * forms, and a loop turns each result back into a row index for the callback take. The first
 * callback that gives an exit code, or the first wrong use, ends the reading.
 */
#include "app/command_options.h"

#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <string>
#include <vector>

namespace {

// Long options are reported as 1000 plus their row, above any character code, so indexOf can tell
// them from short ones: 1002 is row 2, while 104 is the letter h.
constexpr int firstLongValue = 1000;

// True only for a dash and one known letter: -h passes, -platform fails at its third character. An
// empty argument fails the first test, before anything past its end is read.
bool isShortOption(std::span<const CommandOption> options, const char* arg) {
    if (arg[0] != '-' || arg[1] == '\0' || arg[1] == '-' || arg[2] != '\0') return false;
    for (const CommandOption& o : options)
        if (o.shortName == arg[1]) return true;
    return false;
}

} // namespace

int wrongCommandUse(const char* program, const char* what, const char* argument) {
    std::fprintf(stderr, "%s: %s%s\nTry '%s --help'.\n", program, what, argument, program);
    return 2;
}

std::optional<int> readCommandOptions(const char* program, int argc, char** argv, std::span<const CommandOption> options,
                                      bool leaveSingleDash,
                                      const std::function<std::optional<int>(std::size_t, const OptionValues&)>& take,
                                      const std::function<std::optional<int>(const char*)>& positional) {
    // A copy: getopt_long reorders what it reads, and Qt reads argv after us.
    std::vector<char*> args{argv[0]};
    // Drops only the single-dash word itself: of "-platform xcb" the word xcb is kept and reaches
    // positional.
    for (int i = 1; i < argc; ++i)
        if (!leaveSingleDash || argv[i][0] != '-' || argv[i][1] == '-' || isShortOption(options, argv[i]))
            args.push_back(argv[i]);
    args.push_back(nullptr);

    std::vector<option> longOptions;
    std::string shortOptions = "-:"; // positionals in order; a missing value is ':'
    for (std::size_t i = 0; i < options.size(); ++i) {
        const CommandOption& o = options[i];
        // An option with two values is declared as taking one, since getopt_long knows no more;
        // the loop below fetches the second.
        longOptions.push_back({o.name, o.values > 0 ? required_argument : no_argument, nullptr,
                               firstLongValue + static_cast<int>(i)});
        if (o.shortName != 0) {
            shortOptions += o.shortName;
            if (o.values > 0) shortOptions += ':';
        }
    }
    // getopt_long finds the end of the table by this row of zeros.
    longOptions.push_back({nullptr, 0, nullptr, 0});

    const auto indexOf = [&](int value) -> std::optional<std::size_t> {
        if (value >= firstLongValue) return static_cast<std::size_t>(value - firstLongValue);
        for (std::size_t i = 0; i < options.size(); ++i)
            if (options[i].shortName == value) return i;
        return std::nullopt;
    };
    const int count = static_cast<int>(args.size()) - 1;
    // Silences getopt_long's own messages, as wrongCommandUse prints the program's.
    opterr = 0;
    optind = 0; // a fresh scan, also when called again
    for (;;) {
        const int got = getopt_long(count, args.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (got == -1) break;
        if (got == 1) {
            if (const std::optional<int> done = positional(optarg)) return done;
            continue;
        }
        if (got == '?') return wrongCommandUse(program, "unknown option ", args[static_cast<std::size_t>(optind - 1)]);
        // When a value is missing, got is ':' and the option itself is in optopt, so --dir at the
        // end of the line still finds its row and its missingText.
        const std::optional<std::size_t> index = indexOf(got == ':' ? optopt : got);
        if (!index) return wrongCommandUse(program, "unknown option ", args[static_cast<std::size_t>(optind - 1)]);
        const CommandOption& o = options[*index];
        if (got == ':') return wrongCommandUse(program, o.missingText, "");
        OptionValues values{o.values > 0 ? optarg : nullptr, nullptr};
        if (o.values == 2) {
            // For "--link-port COM3 /dev/ttyUSB0" optarg is COM3 and optind stands at the device.
            // Moving optind on keeps the device from being read again as a positional argument.
            if (optind >= count) return wrongCommandUse(program, o.missingText, "");
            values[1] = args[static_cast<std::size_t>(optind++)];
        }
        if (const std::optional<int> done = take(*index, values)) return done;
    }
    // After "--": the rest are arguments.
    for (int i = optind; i < count; ++i)
        if (const std::optional<int> done = positional(args[static_cast<std::size_t>(i)])) return done;
    return std::nullopt;
}
