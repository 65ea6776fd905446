// Loading the resident program into the pump controller: the program text,
// the state of a running initialisation, and the step that the communication
// cycle takes whenever the controller has answered the previous line.
#pragma once

#include <array>
#include <string>
#include <atomic>
#include <string_view>

inline constexpr int initProgramEntries = 21;
inline constexpr int initEntrySize = 24;
// Ends the sequence; never sent.
inline constexpr std::string_view initSentinel = "stop";

// The lines go out bare (the pump channel adds the carriage return), one at a
// time, each after the controller answered the one before. The first "PG"
// closes a program entry that an initialisation cut short (a kill, a
// time-out) left open, so that what follows is taken as commands whatever
// state the controller was left in; a controller not in program entry takes
// it as a command that changes nothing. Lines 5 to 17 are the stored program:
// it prints "~" when the motion flag turns on and "|" when it turns off,
// which is how the program learns that the pump moves.
inline constexpr std::array<std::array<char, initEntrySize>, initProgramEntries> initProgram{{
    {"PG"},
    {"EM=0"},     {"MS=256"}, // 256 microsteps per full step: the calibration assumes it
    {"PG 1"},     {"LB SU"},       {"VA MM"}, {"MM=2"}, // a value MV never has, so the first loop
                                                        // always reports
    {"LB LL"},    {"BR LL,MV=MM"}, {"MM=MV"}, {"BR IM,MM=1"}, {"PR \"|\""}, {"BR LL"}, {"LB IM"},
    {"PR \"~\""}, {"BR LL"},       {"E"},     {"PG"},         {"EX 1"},     {"S"},     {"stop"},
}};

// The progress bar of the Init window runs 0..initProgressRange.
inline constexpr int initProgressRange = 26;

// True while the pump's open port is the one initialised.
bool pumpInitialised();

// Communication thread, when initRunning and pump.ready are 1: tells the
// screen of the step (Notice::InitStep, waiting until it is shown), then
// queues the next line, or at the sentinel recalibrates and ends the
// initialisation (Notice::InitEnded).
void initialisationStep();

// Why a pump action is refused while the pump has no port.
inline constexpr const char* selectPortFirstText = "Please select a serial port first";

// UI thread, for the command that initialises the pump: starts the sequence
// (Notice::InitStarted), or tells the operator that no pump port is chosen
// (Notice::NoPumpPort). Nothing while a sequence runs.
void startInitialisation();

// Communication thread, when a reply time-out fires: ends the sequence
// (Notice::InitEnded) and drops the pump lines still waiting.
void cancelInitialisation(bool pumpTimedOut);
// Any thread: why the last initialisation that was cut short ended ("the
// controller did not answer \"PG 1\" (line 4 of 20) within 3 s"); empty
// when none was.
std::string initialisationFailure();
