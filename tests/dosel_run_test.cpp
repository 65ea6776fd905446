// dosel-run as a process of its own against the simulated pump and valve: a
// method with Repeat to its end, with the lines on the wire that the program's
// own run puts there; a stop signal in the middle of a move; a refused method
// file and a port held by another program.
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>
#include <sys/stat.h>

#include "core/controller_init.h"
#include "core/core.h"
#include "support/child_program.h"
#include "support/e2e_program.h"
#include "support/pty_ports.h"
#include "support/recorded_events.h"

namespace {

// 10 uL at 600 uL/min is one second of controller time; the valve row waits
// 1 s, long enough for the operator's untick of Repeat below.
constexpr const char* methodRows = "Aspirate|10.0000|600|0|false\r\n"
                                   "Multi Valve|3|CW|1|false\r\n"
                                   "Dispense|10.0000|600|0|false\r\n";


class DoselRun : public e2e::ProgramFixture {
  protected:
    // The one record file in folder.
    static std::string lastRecordIn(const std::filesystem::path& folder) {
        std::string found;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) found = entry.path().string();
        return found;
    }
    std::string writeMethod(const std::string& rows) {
        const std::string path = (scratch.dir() / "run.pmf").string();
        ScratchDirectory::writeFile(path, std::string(methodFileHeader) + "\r\n" + rows);
        return path;
    }
    ChildProgram start(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--dir", scratch.dir().string()});
        return ChildProgram(DOSEL_RUN_BINARY, arguments, scratch.dir());
    }
    struct Wire {
        std::vector<std::string> pump, valve;
    };
    Wire wire() const { return {e2e::texts(controller.receivedLines()), e2e::texts(actuator.receivedLines())}; }
    std::vector<std::string> command(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv{DOSEL_RUN_BINARY, "--dir", scratch.dir().string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }
    std::string errPath() const { return (scratch.dir() / "spawned.err").string(); }
    // The valve's move lines, its position queries left out.
    static std::vector<std::string> moveLines(const std::vector<std::string>& valveLines) {
        std::vector<std::string> moves;
        std::copy_if(valveLines.begin(), valveLines.end(), std::back_inserter(moves),
                     [](const std::string& line) { return line != "cp"; });
        return moves;
    }
    // Waits for the pump's last line to be `text` (the simulated devices run in this process).
    bool waitForLastPumpLine(const std::string& text) {
        return waitFor([&] {
            const std::vector<std::string> lines = e2e::texts(controller.receivedLines());
            return !lines.empty() && lines.back() == text;
        }, 20000);
    }
};

// Against a valve that answers its moves and one that answers only its
// position query: nobody watching, each move is confirmed by that query.
TEST_F(DoselRun, RepeatTwiceToItsEndPutsTheProgramsOwnLinesOnTheWire) {
    const std::string method = writeMethod(methodRows);
    std::vector<Wire> headless;
    for (const bool moveAnswers : {true, false}) {
        SCOPED_TRACE(moveAnswers ? "the valve answers its moves" : "the valve answers only cp");
        actuator.setAnswersMoves(moveAnswers);
        controller.clearRecord();
        actuator.clearRecord();
        std::filesystem::remove_all(scratch.dir() / "runs");
        ChildProgram run = start({"--initialize", "--repeat", "2", method});
        ASSERT_EQ(run.wait(60000), 0) << run.errors();
        headless.push_back(wire());
        EXPECT_NE(run.output().find("end"), std::string::npos) << run.output();
        // Not on a terminal, the progress goes to standard error: the output is the events alone.
        EXPECT_NE(run.errors().find("row 3 of 3, repetition 2 of 2"), std::string::npos) << run.errors();
        EXPECT_EQ(run.output().find("row 3 of 3"), std::string::npos) << run.output();
        const std::string record = lastRecordIn(scratch.dir() / "runs");
        EXPECT_NE(run.errors().find("dosel-run: 2 repetitions, delivered 20.0000 uL, drawn 20.0000 uL, record " + record),
                  std::string::npos)
            << run.errors();
    }
    actuator.setAnswersMoves(true);

    // The same run by an operator: Initialize Pump, Test closed, Open, Repeat
    // ticked, Run, Repeat unticked during the second repetition.
    controller.clearRecord();
    actuator.clearRecord();
    startProgram();
    ASSERT_TRUE(initialisePump());
    const ui::Handle window = openMethod(methodRows);
    ASSERT_NE(window, ui::nullHandle);
    click(window, methodctl::repeat);
    click(window, methodctl::run);
    ASSERT_TRUE(waitFor([] { return core.repetitionsBegun.load() == 2; }, 20000));
    click(window, methodctl::repeat);
    ASSERT_TRUE(waitFor([] { return core.methodFinished.load() == 1; }, 20000));
    serveFor(200);
    const Wire own = wire();
    // The operator watches the valve: the screen's run asks it nothing.
    EXPECT_EQ(std::count(own.valve.begin(), own.valve.end(), "cw3"), 2);
    EXPECT_EQ(moveLines(own.valve), own.valve);

    for (const Wire& unattended : headless) {
        ASSERT_GE(unattended.pump.size(), own.pump.size());
        EXPECT_EQ(std::vector<std::string>(unattended.pump.begin(),
                                           unattended.pump.begin() + static_cast<long>(own.pump.size())),
                  own.pump);
        for (std::size_t i = own.pump.size(); i < unattended.pump.size(); ++i)
            EXPECT_EQ(unattended.pump[i], "SL=0") << "after the end, at most the stop of the shut-down";
        EXPECT_EQ(moveLines(unattended.valve), own.valve);
        for (std::size_t i = 0; i < unattended.valve.size(); ++i) {
            if (unattended.valve[i] != "cp") {
                EXPECT_EQ(unattended.valve.at(i + 1), "cp") << "the move's position query, line " << i;
            }
        }
    }
}

TEST_F(DoselRun, AStopSignalPutsTheStopLineOnTheWireBeforeTheExit) {
    // 100 uL at 600 uL/min: ten seconds, in real time, so the move runs when the signal comes.
    controller.setSpeed(1.0);
    const std::string method = writeMethod("Dispense|100.0000|600|0|false\r\n");
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        controller.clearRecord();
        ChildProgram run = start({"--initialize", method});
        ASSERT_TRUE(waitForLastPumpLine("MR=243200"));
        run.signal(number);
        ASSERT_EQ(run.wait(20000), 128 + number);
        const std::vector<sim::ReceivedLine> lines = controller.receivedLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().text, "SL=0");
        EXPECT_LT(lines.back().at, run.exitedAt());
    }
}

// Stopped mid-move after Initialize: the record ends with the end of the move
// that the stop cut short, counted from the time it ran.
TEST_F(DoselRun, AStopMidMoveEndsTheRecordWithWhatTheMoveRan) {
    // 100 uL at 600 uL/min: ten seconds, in real time.
    controller.setSpeed(1.0);
    const std::string method = writeMethod("Dispense|100.0000|600|0|false\r\n");
    ChildProgram run = start({"--initialize", method});
    ASSERT_TRUE(waitForLastPumpLine("MR=243200"));
    const double before = controller.deliveredUl();
    ASSERT_TRUE(waitWatching([&] { return controller.deliveredUl() > before + 5.0; }, 5000));
    run.signal(SIGTERM);
    ASSERT_EQ(run.wait(20000), 128 + SIGTERM) << run.errors();
    const double moved = controller.deliveredUl() - before;
    ASSERT_LT(moved, 50.0) << "stopped long before the end of the move";

    const std::vector<std::string> end = e2e::stoppedMoveEnd(lastRecordIn(scratch.dir() / "runs"));
    ASSERT_FALSE(end.empty());
    EXPECT_NEAR(std::stod(end[12]), moved, 1.5) << "delivered, as the head moved";
}

TEST_F(DoselRun, ARecordThatCannotBeWrittenEndsWith4UnlessNoRecordIsAsked) {
    const std::string method = writeMethod("Multi Valve|3|CW|0|false\r\n");
    ScratchDirectory::writeFile(scratch.dir() / "runs", "not a folder");
    ChildProgram lost = start({method});
    EXPECT_EQ(lost.wait(20000), 4) << lost.errors();
    EXPECT_NE(lost.errors().find("The run record could not be written."), std::string::npos) << lost.errors();
    EXPECT_NE(lost.errors().find("/runs is not a folder"), std::string::npos) << lost.errors();

    ChildProgram unrecorded = start({"--no-record", method});
    EXPECT_EQ(unrecorded.wait(20000), 0) << unrecorded.errors();
    EXPECT_EQ(unrecorded.errors().find("run record"), std::string::npos) << unrecorded.errors();
}

TEST_F(DoselRun, ARefusedFileEndsWith2AndAHeldPortWith3) {
    struct Refused {
        const char* rows;
        const char* why;
    } const refusedFiles[] = {
        {"Aspirate|10.0000|600|0\r\n", "line 2: a step needs five fields separated by \"|\""},
        // Read by its longest prefix, this would aspirate 1 uL.
        {"Aspirate|1,5|600|0|false\r\n", "line 2: volume '1,5' is not a number: use a decimal point"},
    };
    for (const Refused& r : refusedFiles) {
        SCOPED_TRACE(r.rows);
        const double before = controller.deliveredUl();
        const std::string bad = writeMethod(r.rows);
        ChildProgram refused = start({bad});
        EXPECT_EQ(refused.wait(20000), 2);
        EXPECT_NE(refused.errors().find("There was a problem with this file"), std::string::npos) << refused.errors();
        // The next line names the file and what is wrong with it.
        EXPECT_NE(refused.errors().find("dosel-run: " + bad + ": " + r.why), std::string::npos) << refused.errors();
        EXPECT_EQ(controller.deliveredUl(), before);
    }
    const std::string missing = (scratch.dir() / "missing.pmf").string();
    ChildProgram absent = start({missing});
    EXPECT_EQ(absent.wait(20000), 2);
    EXPECT_NE(absent.errors().find("dosel-run: " + missing + ": No such file or directory"), std::string::npos)
        << absent.errors();

    const std::string good = writeMethod(methodRows);
    const port::Handle other = port::openExclusive(controller.slavePath().c_str());
    ASSERT_NE(other, port::nullHandle);
    ChildProgram held = start({good});
    EXPECT_EQ(held.wait(20000), 3);
    EXPECT_NE(held.errors().find("Cannot open pump serial port."), std::string::npos) << held.errors();
    EXPECT_NE(held.errors().find("held by another program"), std::string::npos) << held.errors();
    port::close(other);
    EXPECT_NE(ScratchDirectory::readFile(scratch.dir() / "setup.txt").find("com_pump=48"), std::string::npos)
        << "the port stays named for the next run";
}

// A setup.txt that cannot be read is named with the reason and kept; the run
// ends at once instead of waiting for ports it does not have.
TEST_F(DoselRun, ASetupFileThatCannotBeReadEndsWith1AndIsKept) {
    const std::string method = writeMethod(methodRows);
    const std::filesystem::path setup = scratch.dir() / "setup.txt";
    std::filesystem::remove(setup);
    ASSERT_EQ(mkfifo(setup.c_str(), 0644), 0);
    ChildProgram run = start({method});
    EXPECT_EQ(run.wait(20000), 1) << run.errors();
    EXPECT_NE(run.errors().find(setup.string() + " was not read (not a regular file)."), std::string::npos)
        << run.errors();
    EXPECT_EQ(std::filesystem::symlink_status(setup).type(), std::filesystem::file_type::fifo);
    EXPECT_TRUE(e2e::texts(controller.receivedLines()).empty());
}

TEST_F(DoselRun, QuietSaysNothingButWhatGoesWrongWritesTheWorkbookAndATerminalGetsTheProgressInPlace) {
    const std::string method = writeMethod("Multi Valve|3|CW|1|false\r\n");
    ChildProgram quiet = start({"--quiet", "--xlsx", "run.xlsx", method});
    ASSERT_EQ(quiet.wait(20000), 0) << quiet.errors();
    EXPECT_EQ(quiet.output(), "");
    EXPECT_EQ(quiet.errors(), "");
    // The workbook of the record, beside where the command was given.
    EXPECT_NE(ScratchDirectory::readFile(scratch.dir() / "run.xlsx").find("xl/worksheets/sheet2.xml"), std::string::npos);

    // On a terminal (script gives it one) events and progress share it.
    const std::string command = std::string(DOSEL_RUN_BINARY) + " --dir '" + scratch.dir().string() + "' '" + method + "'";
    ChildProgram onTerminal("/usr/bin/script", {"-qec", command, "/dev/null"}, scratch.dir());
    ASSERT_EQ(onTerminal.wait(20000), 0) << onTerminal.errors();
    const std::string screen = onTerminal.output();
    EXPECT_NE(screen.find("row 1 of 1, repetition 1 of 1"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\r\033[K"), std::string::npos) << "the progress line is rewritten in place";
    EXPECT_NE(screen.find(" s  end"), std::string::npos) << screen;
    EXPECT_NE(screen.find("dosel-run: 1 repetition, delivered 0.0000 uL, drawn 0.0000 uL, record "), std::string::npos)
        << screen;
}

// A reader that stops reading: the pipe fills, yet the run goes on, its record
// keeps growing, and SIGTERM stops the pump and ends the program at once.
TEST_F(DoselRun, AReaderThatStopsReadingHoldsNeitherTheRunNorItsStop) {
    ScratchDirectory::writeFile(scratch.dir() / "setup.txt", std::string(e2e::setupText) + "run_record_traffic=1\r\n");
    const std::string method = writeMethod("Multi Valve|3|CW|0|false\r\nMulti Valve|1|CW|0|false\r\n");
    const std::string fifo = (scratch.dir() / "out.fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); // never read
    ASSERT_GE(reader, 0);
    const int pipeSize = fcntl(reader, F_SETPIPE_SZ, 4096);
    ASSERT_GT(pipeSize, 0);
    const int writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ChildProgram run(command({"--repeat", "0", method}), in, writer, errPath());
    close(writer);
    ASSERT_TRUE(waitFor([&] {
        int waiting = 0;
        return ioctl(reader, FIONREAD, &waiting) == 0 && waiting >= pipeSize - 256;
    }, 20000)) << "the pipe never filled";

    // Full, and the valve still turns and the record still grows.
    const std::size_t turned = e2e::texts(actuator.receivedLines()).size();
    const auto recordSize = [this] {
        std::uintmax_t size = 0;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.dir() / "runs")) size += entry.file_size();
        return size;
    };
    const std::uintmax_t recorded = recordSize();
    ASSERT_TRUE(waitForTexts(actuator, turned + 20, 10000));
    ASSERT_TRUE(waitFor([&] { return recordSize() > recorded + 1000; }, 10000)) << "the record froze";

    // Held by the reader, the stop would never come: the stop line goes to
    // the pump and the program ends, while the pipe stays full.
    controller.clearRecord();
    const auto signalled = std::chrono::steady_clock::now();
    run.signal(SIGTERM);
    EXPECT_TRUE(waitForLastPumpLine("SL=0")) << "the stop waited for the reader";
    RecordProperty("signal_to_stop_line_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        controller.receivedLines().back().at - signalled)
                                        .count()));
    EXPECT_EQ(run.wait(20000), 128 + SIGTERM);
    close(reader);
    close(in);
}

// A reader that goes away after one line (head -1): no SIGPIPE death; a run to
// its end still ends with 0 and its record complete, and a stop mid-move
// still puts the stop line on the wire.
TEST_F(DoselRun, AReaderThatGoesAwayEndsTheOutputNeverTheRunOrItsStop) {
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const auto throughHead = [&](const std::vector<std::string>& arguments, auto&& whileRunning) {
        std::array<int, 2> pipeEnds{};
        EXPECT_EQ(pipe2(pipeEnds.data(), O_CLOEXEC), 0);
        ChildProgram head({"/usr/bin/head", "-1"}, pipeEnds[0], open("/dev/null", O_WRONLY | O_CLOEXEC),
                          (scratch.dir() / "head.err").string());
        ChildProgram run(command(arguments), in, pipeEnds[1], errPath());
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        EXPECT_EQ(head.wait(20000), 0);
        return whileRunning(run);
    };

    const std::string toTheEnd = writeMethod("Multi Valve|3|CW|0|false\r\nMulti Valve|1|CW|0|false\r\n");
    const int ended = throughHead(std::vector<std::string>{"--repeat", "5", toTheEnd},
                                  [](ChildProgram& run) { return run.wait(20000).value_or(-1); });
    EXPECT_EQ(ended, 0) << ScratchDirectory::readFile(errPath());
    EXPECT_EQ(moveLines(e2e::texts(actuator.receivedLines())).size(), 10u);
    const std::string record = ScratchDirectory::readFile(lastRecordIn(scratch.dir() / "runs"));
    EXPECT_NE(record.find(",end,"), std::string::npos) << record;
    EXPECT_NE(record.find(",program closed,"), std::string::npos) << record;

    // Ten seconds in real time: the move runs when the signal comes.
    controller.clearRecord();
    controller.setSpeed(1.0);
    const std::string endless = writeMethod("Dispense|100.0000|600|0|false\r\n");
    const int stopped = throughHead(std::vector<std::string>{"--initialize", endless}, [this](ChildProgram& run) {
        EXPECT_TRUE(waitForLastPumpLine("MR=243200"));
        run.signal(SIGTERM);
        return run.wait(5000).value_or(-1);
    });
    EXPECT_EQ(stopped, 128 + SIGTERM);
    EXPECT_EQ(e2e::texts(controller.receivedLines()).back(), "SL=0");
    close(in);
}

// A row gated on Event: refused at start when nothing could give the event;
// else a line of its own says how to give it.
TEST_F(DoselRun, AnEventRowSaysHowToGiveTheEventOrIsRefusedWhenNothingCould) {
    const std::string method = writeMethod("Multi Valve|3|CW|0|false\r\nMulti Valve|1|CW|0|true\r\n");
    ChildProgram refused = start({method});
    EXPECT_EQ(refused.wait(20000), 2);
    EXPECT_NE(refused.errors().find("row 2 waits for Event, and nothing could give it"), std::string::npos)
        << refused.errors();
    EXPECT_TRUE(e2e::texts(actuator.receivedLines()).empty()) << "refused before anything moved";

    ChildProgram waiting = start({"--event", "--listen", "127.0.0.1:0", method});
    ASSERT_TRUE(waitWatching([&] { return waiting.errors().find("waiting for Event at row 2: ") != std::string::npos; },
                             20000))
        << waiting.errors();
    const std::string errors = waiting.errors();
    const std::size_t at = errors.find("waiting for Event at row 2: ");
    const std::string line = errors.substr(at, errors.find('\n', at) - at);
    EXPECT_NE(line.find(": type event and Enter, or POST http://127.0.0.1:"), std::string::npos) << line;
    EXPECT_NE(line.find("/api/method/event"), std::string::npos) << line;
    waiting.signal(SIGTERM);
    EXPECT_EQ(waiting.wait(20000), 128 + SIGTERM) << waiting.errors();
}

// Nobody watches: the first fault stops the run (the pump stopped, the valve
// left where it is, the record ended with the fault) and ends with 5; with
// --continue-on-fault the run goes on as on the screen, and its record holds
// the faults it went on after.
TEST_F(DoselRun, AFaultStopsTheRunWith5UnlessContinueOnFaultIsAsked) {
    // Half a second here: the hang-up comes before the move's end.
    constexpr const char* pumpFirst = "Dispense|100.0000|600|0|false\r\nMulti Valve|3|CW|0|false\r\n";
    // Two seconds, with the controller in real time: its end deadline is 4.2 s.
    constexpr const char* pumpSecond = "Dispense|20.0000|600|0|false\r\nMulti Valve|3|CW|0|false\r\n";
    constexpr const char* valveFirst = "Multi Valve|3|CW|0|false\r\nDispense|10.0000|600|0|false\r\n";
    // Position 5: the valve is at 3 from the cases before.
    constexpr const char* valveFarFirst = "Multi Valve|5|CW|0|false\r\nDispense|10.0000|600|0|false\r\n";
    // The valve row's second gives the time to silence the pump before the dispense.
    constexpr const char* valveWaitFirst = "Multi Valve|3|CW|1|false\r\nDispense|10.0000|600|0|false\r\n";
    enum class Then { Nothing, DropPumpAfterMove, HoldPumpMidMove, SilencePumpAfterValve };
    struct Case {
        const char* what;
        const char* rows;
        bool valveSilent;
        int valveMsPerPosition;
        Then then;
        const char* said;
        const char* recordEnd;
    } const cases[] = {
        // First, while no motion is left over from a case before.
        {"the pump stops reporting mid-move", pumpSecond, false, 120, Then::HoldPumpMidMove,
         "The pump did not report the end of the move.", "end not reported"},
        {"the pump hangs up", pumpFirst, false, 120, Then::DropPumpAfterMove, "The pump's port COM49 hung up.", "hang-up"},
        {"the pump does not answer", valveWaitFirst, false, 120, Then::SilencePumpAfterValve,
         "Pump communication Timeout Error", "pump time-out"},
        {"the valve does not answer its position query", valveFirst, true, 120, Then::Nothing,
         "Valve communication Timeout Error", "valve time-out"},
        // A position a minute: the valve still names the old one after 5 s.
        {"the valve does not reach its position", valveFarFirst, false, 20 * 60000, Then::Nothing,
         "The valve did not confirm its move within 5 s: it answers position 3, not 5.", "valve unconfirmed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!controller.connected()) {
            ASSERT_TRUE(controller.restoreConnection());
        }
        controller.setSilent(false);
        controller.holdOutput(false);
        controller.setSpeed(c.then == Then::HoldPumpMidMove ? 1.0 : e2e::deviceSpeed);
        actuator.setSilent(c.valveSilent);
        actuator.setMsPerPosition(c.valveMsPerPosition);
        std::filesystem::remove_all(scratch.dir() / "runs");
        controller.clearRecord();
        actuator.clearRecord();
        ChildProgram run = start({"--initialize", "--repeat", "0", writeMethod(c.rows)});
        if (c.then == Then::DropPumpAfterMove) {
            ASSERT_TRUE(waitForLastPumpLine("MR=243200"));
            controller.dropConnection();
        }
        if (c.then == Then::HoldPumpMidMove) {
            // Moving, and the move line's answer has left the controller: only
            // the end is kept back.
            ASSERT_TRUE(waitForLastPumpLine("MR=48640"));
            ASSERT_TRUE(waitWatching([this] { return controller.moving() && !controller.outputWaiting(); }, 20000));
            controller.holdOutput(true);
            const auto held = std::chrono::steady_clock::now();
            ASSERT_EQ(run.wait(20000), 5) << run.errors();
            // 2 s predicted, a tenth more and 2 s, from the pass after the
            // move line's answer; then the stop and the close.
            EXPECT_LT(std::chrono::steady_clock::now() - held, std::chrono::milliseconds(4200 + 5000));
        }
        if (c.then == Then::SilencePumpAfterValve) {
            ASSERT_TRUE(waitForTexts(actuator, 1, 20000));
            controller.setSilent(true);
        }
        ASSERT_EQ(run.wait(20000), 5) << run.errors();
        EXPECT_NE(run.errors().find(c.said), std::string::npos) << run.errors();
        EXPECT_NE(run.errors().find("The run is stopped at this fault"), std::string::npos) << run.errors();
        // The row after the fault never started.
        const Wire after = wire();
        if (c.rows != pumpFirst && c.rows != pumpSecond) {
            EXPECT_EQ(moveLines(after.valve), std::vector<std::string>{c.rows == valveFarFirst ? "cw5" : "cw3"});
            EXPECT_EQ(after.valve.at(1), "cp") << "the valve's position query follows its move";
            for (const std::string& line : after.pump) EXPECT_NE(line.substr(0, 3), "MR=") << "a dispense after it";
        } else {
            EXPECT_TRUE(after.valve.empty()) << after.valve.front();
            if (c.then == Then::HoldPumpMidMove) {
                EXPECT_EQ(after.pump.back(), "SL=0");
            }
        }
        const std::string record = ScratchDirectory::readFile(lastRecordIn(scratch.dir() / "runs"));
        EXPECT_NE(record.find(c.recordEnd), std::string::npos) << record;
    }
    controller.holdOutput(false);
    controller.setSpeed(e2e::deviceSpeed);
    actuator.setMsPerPosition(120);

    // The screen's way, asked for: the run goes on to its end, and its record
    // holds the time-outs of the valve it went on after.
    actuator.setSilent(true);
    actuator.clearRecord();
    std::filesystem::remove_all(scratch.dir() / "runs");
    ChildProgram onward =
        start({"--continue-on-fault", writeMethod("Multi Valve|3|CW|0|false\r\nMulti Valve|1|CW|0|false\r\n")});
    EXPECT_EQ(onward.wait(30000), 0) << onward.errors();
    EXPECT_EQ(moveLines(wire().valve), (std::vector<std::string>{"cw3", "cw1"}));
    const std::vector<std::vector<std::string>> events = e2e::recordedEvents(lastRecordIn(scratch.dir() / "runs"));
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const std::vector<std::string>& e) { return e[2] == "valve time-out"; }),
              2);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2][2], "end");
}

// A stop signal in the pass that starts a pump row (dosel-run's own test hook
// sends it there and holds the pass until the runner is halted): the row's
// lines never reach the pump, the stop line does, and the record says so.
TEST_F(DoselRun, AStopSignalInThePassThatStartsARowKeepsItsMoveOffTheWire) {
    const std::string method = writeMethod("Aspirate|10.0000|600|0|false\r\nDispense|20.0000|600|0|false\r\n");
    setenv("DOSEL_RUN_STOP_AT_ROW", "2", 1);
    ChildProgram run = start({"--initialize", method});
    unsetenv("DOSEL_RUN_STOP_AT_ROW");
    ASSERT_EQ(run.wait(20000), 128 + SIGTERM) << run.errors();
    std::vector<std::string> pumpLines = wire().pump;
    const auto moves = std::find(pumpLines.begin(), pumpLines.end(), "VM=24320");
    ASSERT_NE(moves, pumpLines.end());
    // Row 1's move, the stop, and the shut-down's own stop line at most.
    const std::vector<std::string> after(moves, pumpLines.end());
    ASSERT_GE(after.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 3),
              (std::vector<std::string>{"VM=24320", "MR=-24320", "SL=0"}));
    for (std::size_t i = 3; i < after.size(); ++i) EXPECT_EQ(after[i], "SL=0");

    const std::vector<std::vector<std::string>> events = e2e::recordedEvents(lastRecordIn(scratch.dir() / "runs"));
    const auto dropped = std::find_if(events.begin(), events.end(),
                                      [](const std::vector<std::string>& e) { return e[2] == "not sent"; });
    ASSERT_NE(dropped, events.end());
    EXPECT_EQ(dropped->back(), "VM=24320, MR=48640");
    EXPECT_EQ(events.back()[2], "reset");
    EXPECT_EQ(events.back()[12], "0.0000") << "delivered: the dispense never went out";
}

// Stop signals at random times mid-method: no line of a row goes out after
// the stop line, and every move the record holds as sent reached the pump.
// Four start directories with devices of their own take ten signals each, side by side.
TEST_F(DoselRun, FortyStopSignalsAtRandomTimesNeverLetAMoveFollowTheStop) {
    struct Lane {
        ScratchDirectory dir;
        sim::PumpController pump;
        sim::ValveActuator valve;
    };
    constexpr int lanes = 4;
    constexpr int roundsPerLane = 10;
    // Each directory was current in its turn: they end last first.
    struct Lanes : std::vector<std::unique_ptr<Lane>> {
        ~Lanes() {
            while (!empty()) pop_back();
        }
    } bench;
    for (int i = 0; i < lanes; ++i) {
        auto lane = std::make_unique<Lane>();
        std::filesystem::create_directory(lane->dir.dir() / "ports");
        for (sim::Device* device : {static_cast<sim::Device*>(&lane->pump), static_cast<sim::Device*>(&lane->valve)}) {
            device->setSpeed(e2e::deviceSpeed);
            ASSERT_TRUE(device->start());
        }
        ASSERT_TRUE(lane->pump.linkAt((lane->dir.dir() / "ports" / "COM49").string()));
        ASSERT_TRUE(lane->valve.linkAt((lane->dir.dir() / "ports" / "COM50").string()));
        ScratchDirectory::writeFile(lane->dir.dir() / "setup.txt", e2e::setupText);
        ScratchDirectory::writeFile(lane->dir.dir() / "run.pmf",
                                    std::string(methodFileHeader) + "\r\nDispense|1.0000|600|0|false\r\n"
                                                                   "Aspirate|1.0000|600|0|false\r\n");
        bench.push_back(std::move(lane));
    }
    std::vector<std::string> failures;
    std::mutex failuresLock;
    const auto fail = [&](int lane, int round, const std::string& what) {
        std::lock_guard guard(failuresLock);
        failures.push_back("lane " + std::to_string(lane) + " round " + std::to_string(round) + ": " + what);
    };
    const auto runLane = [&](int index) {
        Lane& lane = *bench[static_cast<std::size_t>(index)];
        std::mt19937 random(std::random_device{}());
        std::uniform_int_distribution<int> delayMs(0, 400);
        for (int round = 0; round < roundsPerLane; ++round) {
            std::filesystem::remove_all(lane.dir.dir() / "runs");
            lane.pump.clearRecord();
            ChildProgram run(DOSEL_RUN_BINARY, {"--dir", lane.dir.dir().string(), "--initialize", "--repeat", "0",
                                                (lane.dir.dir() / "run.pmf").string()},
                             lane.dir.dir());
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < deadline) {
                const std::vector<std::string> lines = e2e::texts(lane.pump.receivedLines());
                if (std::find(lines.begin(), lines.end(), "MR=2432") != lines.end()) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // The stimulus, not a synchronisation: the signal falls anywhere in the passes.
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
            run.signal(SIGTERM);
            if (run.wait(20000) != 128 + SIGTERM) {
                fail(index, round, "did not end as stopped: " + run.errors());
                continue;
            }
            const std::vector<std::string> lines = e2e::texts(lane.pump.receivedLines());
            // Loading the method sends a stop line too: the stop is the first after the moves began.
            const auto firstMove = std::find(lines.begin(), lines.end(), "VM=24320");
            const auto stopLine = std::find(firstMove, lines.end(), "SL=0");
            if (firstMove == lines.end() || stopLine == lines.end()) {
                fail(index, round, "no move, or no stop line after it");
                continue;
            }
            for (auto line = stopLine; line != lines.end(); ++line)
                if (*line != "SL=0") fail(index, round, *line + " after the stop line");
            const long sentMoves =
                std::count_if(firstMove, stopLine, [](const std::string& l) { return l.starts_with("MR="); });
            std::string record;
            for (const auto& entry : std::filesystem::directory_iterator(lane.dir.dir() / "runs"))
                record = entry.path().string();
            std::string why;
            const std::optional<RunRecordContents> contents = readRunRecord(record, why);
            if (!contents) {
                fail(index, round, "no record: " + why);
                continue;
            }
            long rows = 0;
            long droppedMoves = 0;
            for (const std::vector<std::string>& event : contents->events) {
                if (event[2] == "row started") ++rows;
                if (event[2] == "not sent" && event.back().find("MR=") != std::string::npos) ++droppedMoves;
            }
            if (rows - droppedMoves != sentMoves)
                fail(index, round, std::to_string(rows) + " rows started, " + std::to_string(droppedMoves) +
                                       " moves not sent, " + std::to_string(sentMoves) + " on the wire");
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < lanes; ++i) threads.emplace_back(runLane, i);
    for (std::thread& thread : threads) thread.join();
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

// Killed while it loads the resident program, dosel-run leaves the
// controller in program entry; the next start closes that entry first, so
// the program is stored whole, runs, and reports the method's move.
TEST_F(DoselRun, AStartAfterAKillDuringInitializeBringsTheControllerBackAndRuns) {
    const std::string method = writeMethod("Dispense|10.0000|600|0|false\r\n");
    {
        ChildProgram killed = start({"--initialize", method});
        ASSERT_TRUE(waitForLastPumpLine("PG 1"));
        killed.signal(SIGKILL);
        ASSERT_EQ(killed.wait(20000), 128 + SIGKILL);
    }
    ASSERT_TRUE(controller.enteringProgram()) << "the kill left no program entry open";
    ChildProgram run = start({"--initialize", method});
    ASSERT_EQ(run.wait(30000), 0) << run.errors();
    EXPECT_NE(run.errors().find("delivered 10.0000 uL"), std::string::npos) << run.errors();
    EXPECT_FALSE(controller.enteringProgram());
    EXPECT_TRUE(controller.programRunning());
    std::vector<std::string> stored;
    for (int line = 4; line < 17; ++line) stored.emplace_back(initProgram[static_cast<std::size_t>(line)].data());
    EXPECT_EQ(controller.storedProgram(), stored);
}

// A controller whose motor still runs down from the last session: the
// program it is given reports the motion as it starts ("~"), and the stop at
// the end of the initialisation is answered long before the motor stands.
// Played by the test on a pseudo-terminal of its own, so the motion is still
// reported when the method is loaded.
class RunningDownController {
  public:
    RunningDownController() {
        EXPECT_TRUE(pty_.open());
        thread_ = std::thread([this] { serve(); });
    }
    ~RunningDownController() {
        stopping_.store(true);
        thread_.join();
    }
    RunningDownController(const RunningDownController&) = delete;
    RunningDownController& operator=(const RunningDownController&) = delete;
    const std::string& slavePath() const { return pty_.slavePath(); }
    std::vector<std::string> lines() const {
        std::lock_guard guard(linesLock_);
        return lines_;
    }

  private:
    void serve() {
        bool echo = true;
        std::string line;
        while (!stopping_.load()) {
            for (const char byte : pty_test::readFar(pty_, 20)) {
                if (echo && byte != '\n') say(byte == '\r' ? "\r\n" : std::string(1, byte));
                if (byte == '\n') continue;
                if (byte != '\r') {
                    line.push_back(byte);
                    continue;
                }
                if (line == "EM=0") echo = false;
                // The resident program finds the motion flag on as it starts.
                say(line == "EX 1" ? ">~\r\n" : ">");
                std::lock_guard guard(linesLock_);
                lines_.push_back(std::exchange(line, {}));
            }
        }
    }
    void say(std::string_view bytes) const {
        EXPECT_EQ(write(pty_.master(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    sim::Pty pty_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex linesLock_;
    std::vector<std::string> lines_;
    std::thread thread_;
};

// No method is loaded beside a motion the controller reports: the refusal
// says so in dosel-run's own words (no window is ever shown here), and
// nothing of the method goes out.
TEST_F(DoselRun, AMotionReportedAsTheControllersProgramStartsRefusesTheMethodAndSaysWhy) {
    const RunningDownController runningDown;
    const std::filesystem::path entry = portEntry(49);
    std::filesystem::remove(entry);
    std::filesystem::create_symlink(runningDown.slavePath(), entry);
    ChildProgram run = start({"--initialize", writeMethod("Multi Valve|3|CW|0|false\r\n")});
    EXPECT_EQ(run.wait(30000), 1) << run.errors();
    EXPECT_NE(run.errors().find("dosel-run: The pump is moving (the controller reported a motion as its program "
                                "started; the last session may have left it running): no method is loaded beside "
                                "it. Let the move end, or stop it first"),
              std::string::npos)
        << run.errors();
    EXPECT_EQ(run.errors().find("Test window"), std::string::npos) << run.errors();
    std::vector<std::string> lines = runningDown.lines();
    // The controller reported a motion: the shut-down's stop may follow, if
    // it was read before the program was seen to end.
    if (!lines.empty() && lines.back() == "SL=0") lines.pop_back();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "S") << "only the initialisation went to the controller";
    EXPECT_TRUE(moveLines(wire().valve).empty());
}

// A controller that does not answer: the start says which line went
// unanswered, and ends with 1 before anything moves.
TEST_F(DoselRun, AStartThatCannotInitialiseSaysWhy) {
    controller.setSilent(true);
    ChildProgram run = start({"--initialize", writeMethod("Dispense|10.0000|600|0|false\r\n")});
    EXPECT_EQ(run.wait(30000), 1) << run.errors();
    EXPECT_NE(run.errors().find("the controller initialisation did not finish: the controller did not answer \"PG\" "
                                "(line 1 of 20) within 3 s"),
              std::string::npos)
        << run.errors();
    for (const std::string& line : wire().pump) EXPECT_NE(line.substr(0, 3), "MR=");
}

// Before the program has initialised the pump the controller reports no end
// of a move: a run that moves the pump is refused with what to do, before
// anything moves; one that only turns the valve runs.
TEST_F(DoselRun, AMethodThatMovesThePumpIsRefusedUntilThePumpIsInitialised) {
    ChildProgram refused = start({writeMethod("Multi Valve|3|CW|0|false\r\nDispense|1.0000|600|0|false\r\n")});
    EXPECT_EQ(refused.wait(20000), 1) << refused.errors();
    EXPECT_NE(refused.errors().find("The pump has not been initialised since the program started"), std::string::npos)
        << refused.errors();
    EXPECT_NE(refused.errors().find("--initialize"), std::string::npos) << refused.errors();
    EXPECT_TRUE(wire().valve.empty());
    for (const std::string& line : wire().pump) EXPECT_NE(line.substr(0, 3), "MR=");

    ChildProgram valveOnly = start({writeMethod("Multi Valve|3|CW|0|false\r\n")});
    EXPECT_EQ(valveOnly.wait(20000), 0) << valveOnly.errors();
    EXPECT_EQ(wire().valve.front(), "cw3");
}

// Rows that will not run as written refuse the run before it starts, with the
// Run view's check; the screen only warns.
TEST_F(DoselRun, AMethodWithARowThatWillNotRunIsRefusedWith2) {
    ChildProgram refused = start({writeMethod("Multi Valve|3|CW|0|false\r\nDispense|900000.0000|600|0|false\r\n")});
    EXPECT_EQ(refused.wait(20000), 2) << refused.errors();
    EXPECT_NE(refused.errors().find("Row 2: volume or rate too large for the controller: the pump does not move"),
              std::string::npos)
        << refused.errors();
    EXPECT_TRUE(e2e::texts(actuator.receivedLines()).empty());
}

// A run's trail as dosel-run writes it, its head in the closing line, and
// the check of it: intact, then a byte changed.
TEST_F(DoselRun, ItsAuditTrailIsCheckedAndItsHeadIsInTheClosingLine) {
    const std::string method = writeMethod("Multi Valve|3|CW|0|false\r\n");
    ChildProgram run = start({method});
    ASSERT_EQ(run.wait(20000), 0) << run.errors();
    const std::string trailPath = (scratch.dir() / "audit-trail.log").string();
    std::string trail = ScratchDirectory::readFile(trailPath);
    const std::string lastHash = trail.substr(trail.size() - 65, 64);
    EXPECT_NE(run.errors().find(", head " + lastHash + "\n"), std::string::npos) << run.errors();
    for (const char* action : {"\tprogram started\t", "\tmethod open: ", "\tmethod run: ", "\trun record ended\t",
                               "\tprogram closed\t"})
        EXPECT_NE(trail.find(action), std::string::npos) << action << " in\n" << trail;
    EXPECT_NE(trail.find("\tdosel-run\t"), std::string::npos);

    ChildProgram intact(DOSEL_RUN_BINARY, {"--verify-audit", scratch.dir().string()}, scratch.dir());
    ASSERT_EQ(intact.wait(10000), 0) << intact.errors();
    EXPECT_NE(intact.output().find(": intact, "), std::string::npos) << intact.output();
    EXPECT_NE(intact.output().find("head " + lastHash), std::string::npos) << intact.output();

    const std::size_t second = trail.find('\n') + 1;
    trail[trail.find("method", second)] = 'M';
    ScratchDirectory::writeFile(trailPath, trail);
    ChildProgram changed(DOSEL_RUN_BINARY, {"--verify-audit"}, scratch.dir());
    EXPECT_EQ(changed.wait(10000), 6);
    EXPECT_NE(changed.output().find("changed: line 2: entry 2 ("), std::string::npos) << changed.output();
}

} // namespace
