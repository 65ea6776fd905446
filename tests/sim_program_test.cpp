/*
 * Runs the program interpreter and the motion model on their own, with no port involved. The
 * interpreter reaches the outside through a fake machine: a test sets the motion variable, gives
 * the program a bounded run, and reads back the printed text and the assigned values. The motion
 * model's time is advanced by hand, so positions come out exact without waiting.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sim/motion_model.h"
#include "sim/program_interpreter.h"

namespace {

// The resident program, as the initialisation uploads it.
const std::vector<std::string> residentProgram = {
    "LB SU", "VA MM", "MM=2",      "LB LL", "BR LL,MV=MM", "MM=MV",      "BR IM,MM=1",
    "PR \"|\"", "BR LL", "LB IM", "PR \"~\"", "BR LL", "E",
};

// Knows three names: MV can be read, MR and VM can be assigned. Returning false for other names
// lets a statement such as Y=1 be refused.
struct FakeMachine : sim::Machine {
    long long mv = 0;
    std::map<std::string, long long> assigned;
    std::string printed;
    bool readVariable(std::string_view name, long long& value) override {
        if (name != "MV") return false;
        value = mv;
        return true;
    }
    bool assignVariable(std::string_view name, long long value) override {
        if (name != "MR" && name != "VM") return false;
        assigned[std::string(name)] = value;
        return true;
    }
    void print(std::string_view text) override { printed += text; }
};

// MM starts at 2, a value MV never takes here, so the first pass falls through the waiting branch
// and prints. After that MM holds the last MV, and the loop prints only when the two differ: MV
// going from 0 to 1 sets MM to 1, takes the branch to IM and prints ~.
TEST(SimProgram, TheResidentProgramPrintsAMarkerForEveryChangeOfTheMotionFlag) {
    FakeMachine machine;
    sim::ProgramInterpreter program(machine);
    for (const std::string& line : residentProgram) program.storeLine(line);
    ASSERT_TRUE(program.start());

    struct Step {
        long long mv;
        const char* printed; // all printed so far
    } const steps[] = {
        {0, "|\r\n"},                     // the first pass reports the current state
        {0, "|\r\n"},                     // no change, no report
        {1, "|\r\n~\r\n"},
        {1, "|\r\n~\r\n"},
        {0, "|\r\n~\r\n|\r\n"},
    };
    for (const Step& s : steps) {
        machine.mv = s.mv;
        program.run(100);
        EXPECT_EQ(machine.printed, s.printed);
        EXPECT_TRUE(program.running());
    }
}

TEST(SimProgram, ImmediateStatementsAndFaults) {
    FakeMachine machine;
    sim::ProgramInterpreter program(machine);
    struct Case {
        const char* statement;
        bool understood;
    } const cases[] = {
        {"VA X", true},   {"x=-12", true},     {"PR \"x=\",X,MV", true}, {"MR=X", true},
        {"vm=51200", true}, {"Y=1", false},    {"BR LL", false},         {"LB LL", false},
        {"E", false},     {"PR \"open", false}, {"MR=12a", false},       {"VA MV", false},
        {"junk", false},
    };
    for (const Case& c : cases) EXPECT_EQ(program.executeImmediate(c.statement), c.understood) << c.statement;
    // X prints as -12 and MV as 0 with nothing between them, which reads as -120. The case order
    // matters: VA X has to come before x=-12.
    EXPECT_EQ(machine.printed, "x=-120\r\n");
    EXPECT_EQ(machine.assigned["MR"], -12);
    EXPECT_EQ(machine.assigned["VM"], 51200);
}

TEST(SimProgram, AProgramStopsAtItsEndOrAtAFault) {
    FakeMachine machine;
    sim::ProgramInterpreter program(machine);
    for (const char* line : {"VA N", "LB L", "N=1", "BR X,N=1", "E"}) program.storeLine(line);
    ASSERT_TRUE(program.start());
    program.run(10);
    EXPECT_FALSE(program.running()); // no label X
    program.clearProgram();
    for (const char* line : {"PR \"a\"", "E", "PR \"b\""}) program.storeLine(line);
    ASSERT_TRUE(program.start());
    program.run(10);
    EXPECT_FALSE(program.running());
    // The b is missing because E ends the run before the line after it.
    EXPECT_EQ(machine.printed, "a\r\n");
}

TEST(SimMotion, MovesAtTheSetVelocityAndSlewsUntilStopped) {
    sim::MotionModel motor;
    motor.setVelocity(51200);
    motor.moveRelative(-25600); // half a revolution: 0.5 s
    EXPECT_EQ(motor.takeMotionFlag(), 1);
    motor.advance(0.25);
    EXPECT_EQ(motor.position(), -12800);
    EXPECT_TRUE(motor.moving());
    // The total of 0.55 s exceeds the 0.5 s the move needs; the position must stop at the target,
    // not 2560 steps beyond it.
    motor.advance(0.3);
    EXPECT_EQ(motor.position(), -25600);
    EXPECT_FALSE(motor.moving());
    EXPECT_EQ(motor.takeMotionFlag(), 0);

    motor.slew(1000);
    motor.advance(2.0);
    EXPECT_EQ(motor.position(), -23600);
    EXPECT_TRUE(motor.moving());
    motor.slew(0);
    EXPECT_FALSE(motor.moving());

    // A move too short to be seen still shows once in the motion flag.
    motor.moveRelative(1);
    motor.advance(0.01);
    EXPECT_FALSE(motor.moving());
    EXPECT_EQ(motor.takeMotionFlag(), 1);
    EXPECT_EQ(motor.takeMotionFlag(), 0);
}

} // namespace
