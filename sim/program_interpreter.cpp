/*
 * Keeps a program as normalised lines and executes it statement by statement against its own
 * variables and the machine behind `machine_`. storeLine() fills the program, start() goes to its
 * top, and run() works through it in slices, keeping its place in `pc_` between calls.
 * executeImmediate() sends a single statement through the same execute(). Reads, assignments and
 * prints set `changed_`, by which run() tells a loop that gets somewhere from one that just waits.
 */
#include "sim/program_interpreter.h"

#include <cctype>
#include <charconv>

namespace sim {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool isName(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s.front()))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// Splits "WORD rest" at the first blank.
std::string_view keyword(std::string_view statement, std::string_view& rest) {
    const std::size_t blank = statement.find(' ');
    rest = blank == std::string_view::npos ? std::string_view{} : trim(statement.substr(blank + 1));
    return statement.substr(0, blank);
}

} // namespace

// Text between quotes keeps its case: `pr "Ok",x` becomes `PR "Ok",X`.
std::string normalise(std::string_view line) {
    std::string out;
    bool quoted = false;
    for (char c : trim(line)) {
        if (c == '"') quoted = !quoted;
        out.push_back(quoted ? c : static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return out;
}

// Variables stay; just the lines go.
void ProgramInterpreter::clearProgram() {
    running_ = false;
    lines_.clear();
}

void ProgramInterpreter::storeLine(std::string_view line) {
    std::string statement = normalise(line);
    if (!statement.empty()) lines_.push_back(std::move(statement));
}

bool ProgramInterpreter::start() {
    if (lines_.empty()) return false;
    pc_ = 0;
    running_ = true;
    return true;
}

// Returns true when the program has ended or is going round a waiting loop, and false when the
// budget ran out with work left. In `LB A`, `BR A,X=1` with X at 1, the second arrival at `LB A`
// returns true with the program still running, and the next call looks again.
bool ProgramInterpreter::run(int budget) {
    visited_.assign(lines_.size(), false);
    while (running_ && budget-- > 0) {
        // Running past the last line ends the program just as `E` does.
        if (pc_ >= lines_.size()) {
            running_ = false;
            break;
        }
        const std::size_t here = pc_;
        if (visited_[here]) return true; // the same place with nothing changed: a loop that only waits
        visited_[here] = true;
        changed_ = false;
        switch (execute(lines_[here], true)) {
        case Flow::Next: pc_ = here + 1; break;
        case Flow::Jump: break;
        case Flow::End:
        case Flow::Fault: running_ = false; break;
        }
        // After a change the same lines may act differently, so a repeat visit no longer means
        // waiting.
        if (changed_) visited_.assign(lines_.size(), false);
    }
    return !running_;
}

// Labels, `E` and branches fault outside a program, so success is always Flow::Next.
bool ProgramInterpreter::executeImmediate(std::string_view statement) {
    return execute(normalise(statement), false) == Flow::Next;
}

ProgramInterpreter::Flow ProgramInterpreter::execute(const std::string& statement, bool inProgram) {
    std::string_view rest;
    const std::string_view word = keyword(statement, rest);
    if (word == "LB") return inProgram && isName(rest) ? Flow::Next : Flow::Fault;
    if (word == "E") return inProgram && rest.empty() ? Flow::End : Flow::Fault;
    if (word == "VA") {
        if (!isName(rest)) return Flow::Fault;
        long long unused = 0;
        if (machine_.readVariable(rest, unused)) return Flow::Fault; // a machine name
        const auto known = variables_.find(rest);
        // Declaring a variable again resets it to 0, which is a change unless it was 0 already.
        changed_ = changed_ || known == variables_.end() || known->second != 0;
        variables_.insert_or_assign(std::string(rest), 0);
        return Flow::Next;
    }
    if (word == "PR") return print(rest) ? Flow::Next : Flow::Fault;
    if (word == "BR") {
        if (!inProgram) return Flow::Fault;
        const std::size_t comma = rest.find(',');
        const std::string_view label = trim(rest.substr(0, comma));
        bool holds = true;
        if (comma != std::string_view::npos && !condition(trim(rest.substr(comma + 1)), holds)) return Flow::Fault;
        // The label is looked up after the condition, so a missing one faults when the branch is
        // taken.
        if (!holds) return Flow::Next;
        std::size_t target = 0;
        if (!findLabel(label, target)) return Flow::Fault;
        pc_ = target;
        return Flow::Jump;
    }
    const std::size_t equals = statement.find('=');
    if (equals == std::string::npos) return Flow::Fault;
    const std::string_view name = trim(std::string_view(statement).substr(0, equals));
    long long v = 0;
    if (!isName(name) || !value(trim(std::string_view(statement).substr(equals + 1)), v)) return Flow::Fault;
    return assign(name, v) ? Flow::Next : Flow::Fault;
}

// The program's own variables come before the machine's names.
bool ProgramInterpreter::value(std::string_view token, long long& result) {
    if (token.empty()) return false;
    if (isName(token)) {
        if (const auto found = variables_.find(token); found != variables_.end()) {
            result = found->second;
            return true;
        }
        // A reading that can change by itself counts as progress, so a loop polling it runs on
        // until the budget is spent.
        if (!machine_.steady(token)) changed_ = true;
        return machine_.readVariable(token, result);
    }
    std::string_view digits = token;
    // std::from_chars() takes a minus sign but no plus.
    if (digits.front() == '+') digits.remove_prefix(1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), result);
    // The whole token must be used up, so "12A" fails, as does a number too large for long long.
    return error == std::errc{} && end == digits.data() + digits.size();
}

bool ProgramInterpreter::assign(std::string_view name, long long v) {
    if (const auto found = variables_.find(name); found != variables_.end()) {
        // Storing the value already there is no progress; a loop repeating `X=1` still counts as
        // waiting.
        changed_ = changed_ || found->second != v;
        found->second = v;
        return true;
    }
    changed_ = true;
    return machine_.assignVariable(name, v);
}

bool ProgramInterpreter::condition(std::string_view text, bool& holds) {
    // Two-character operators come first: searched for "=" first, "X<=5" would be split into "X<"
    // and "5".
    static constexpr std::string_view operators[] = {"<>", "<=", ">=", "=", "<", ">"};
    for (std::string_view op : operators) {
        const std::size_t at = text.find(op);
        if (at == std::string_view::npos) continue;
        long long left = 0;
        long long right = 0;
        if (!value(trim(text.substr(0, at)), left) || !value(trim(text.substr(at + op.size())), right)) return false;
        if (op == "<>") holds = left != right;
        else if (op == "<=") holds = left <= right;
        else if (op == ">=") holds = left >= right;
        else if (op == "=") holds = left == right;
        else if (op == "<") holds = left < right;
        else holds = left > right;
        return true;
    }
    return false;
}

// The text is gathered whole before the machine gets it, so a faulty item prints nothing. With X
// at 7, `"V=",X` gives "V=7" and a line end; no items give the line end alone.
bool ProgramInterpreter::print(std::string_view items) {
    std::string text;
    while (!items.empty()) {
        std::size_t end = 0;
        if (items.front() == '"') {
            end = items.find('"', 1);
            if (end == std::string_view::npos) return false;
            text.append(items.substr(1, end - 1));
            ++end;
        } else {
            end = items.find(',');
            long long v = 0;
            if (!value(trim(items.substr(0, end)), v)) return false;
            text.append(std::to_string(v));
        }
        // Covers both a missing comma, where `end` is npos, and a quote that closes the statement.
        items = end >= items.size() ? std::string_view{} : trim(items.substr(end));
        if (!items.empty()) {
            if (items.front() != ',') return false;
            items = trim(items.substr(1));
        }
    }
    text.append("\r\n");
    changed_ = true;
    machine_.print(text);
    return true;
}

// The first of two equal labels wins. The index is that of the `LB` line itself, which then
// executes as a step without effect.
bool ProgramInterpreter::findLabel(std::string_view label, std::size_t& index) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        std::string_view rest;
        if (keyword(lines_[i], rest) == "LB" && rest == label) {
            index = i;
            return true;
        }
    }
    return false;
}

} // namespace sim
