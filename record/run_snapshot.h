// What a run record says of the program as the run began: the method, the
// settings and the ports, filled in by whoever begins the record from the
// state at that moment, so the record itself reads no other layer's words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "record/audit_trail.h"

struct RunSnapshot {
    // Where and under which name the record file goes: runs/ below the
    // start directory, named after the method's title.
    std::string startDirectory;
    std::string methodTitle;

    std::string version;
    std::int64_t wallUs = 0; // when the run began
    AuditHead auditTrail;    // the trail as the run began

    std::string methodFile; // empty: the method has no file
    bool methodModified = false;
    int steps = 0;
    struct Row {
        std::string action, amount, rate, wait, event;
    };
    std::vector<Row> rows; // the first `steps` rows of the table
    bool repeatTicked = false;
    int repetitionLimit = 0; // above 0: the run's count; 0: the Repeat box decides

    struct Port {
        int index = -1; // -1: none chosen
        std::string name;
        std::string state; // "open", "not open", "hung up"
    };
    Port pumpPort;
    Port valvePort;

    std::optional<std::string> pumpSizeUl; // none when unknown
    std::optional<std::string> gearbox;
    struct Displacement {
        double ulPerRev = 0;
        bool measured = false;
    };
    std::optional<Displacement> displacement; // only with a known pump size
    std::optional<double> backlashUl;         // none while disabled
    double stepsPerUl = 0;
    double minFlowUlPerSec = 0;
    double maxFlowUlPerSec = 0;
    double maxFlowUlPerMin = 0;
    bool trafficRecorded = false;
};
