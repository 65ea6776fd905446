// The controller's small program language, as far as the resident program and
// an operator at the terminal use it:
//   LB name          label
//   VA name          declares a variable (0)
//   name=value       assignment; value a signed number or a variable
//   BR name          branch
//   BR name,a=b      branch when the condition holds (= <> < > <= >=)
//   PR item,...      prints quoted texts and values, then CR LF
//   E                end of the program
// Names the machine knows (MV, P, VM, MR, SL, MS, EM, ...) are read and
// assigned through it; motion starts by assigning MR or SL.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class Machine {
  public:
    virtual ~Machine() = default;
    // False when the machine has no such variable.
    virtual bool readVariable(std::string_view name, long long& value) = 0;
    // False when the name is not the machine's or cannot be written.
    virtual bool assignVariable(std::string_view name, long long value) = 0;
    virtual void print(std::string_view text) = 0;
    // Whether the variable keeps its value until the machine's next own
    // change (a motion's end); false for one that moves with time.
    virtual bool steady(std::string_view /*name*/) const { return true; }
};

class ProgramInterpreter {
  public:
    explicit ProgramInterpreter(Machine& machine) : machine_(machine) {}

    void clearProgram();
    void storeLine(std::string_view line);
    const std::vector<std::string>& program() const { return lines_; }

    // Runs the stored program from its first line.
    bool start();
    void halt() { running_ = false; }
    bool running() const { return running_; }
    // Executes at most `budget` statements of the running program; a fault
    // (unknown name, missing label) halts it. True when the program has
    // settled: it ended, or it came round a loop that changed nothing and
    // read only steady values, so it does nothing new until the machine
    // changes or a statement comes from outside.
    bool run(int budget);

    // One statement typed at the controller (no branches); false when it is
    // not understood.
    bool executeImmediate(std::string_view statement);

  private:
    enum class Flow { Next, Jump, End, Fault };
    Flow execute(const std::string& statement, bool inProgram);
    bool value(std::string_view token, long long& result);
    bool assign(std::string_view name, long long value);
    bool condition(std::string_view text, bool& holds);
    bool print(std::string_view items);
    bool findLabel(std::string_view label, std::size_t& index) const;

    Machine& machine_;
    std::vector<std::string> lines_;
    std::map<std::string, long long, std::less<>> variables_;
    std::size_t pc_ = 0;
    bool running_ = false;
    bool changed_ = false;        // something besides the place changed
    std::vector<bool> visited_;   // places passed since the last change
};

// Upper case outside double quotes, blanks at both ends removed.
std::string normalise(std::string_view line);

} // namespace sim
