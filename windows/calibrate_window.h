// The Calibrate window: leads the operator through measuring the pump head's
// displacement per revolution and its backlash, records each calibration in
// calibrations.csv and proposes the values to the Setup window, whose Apply
// takes them through its own rules.
#pragma once

#include "platform/ui/ui.h"

// Control ids.
inline constexpr int calRevolutionsField = 3101;
inline constexpr int calFlowField = 3102;
inline constexpr int calDispenseButton = 3103;
inline constexpr int calAmountField = 3104;
inline constexpr int calAmountUnitList = 3105;
inline constexpr int calDensityField = 3106;
inline constexpr int calRecordButton = 3107;
inline constexpr int calMeasurementList = 3108;
inline constexpr int calClearButton = 3109;
inline constexpr int calDisplacementText = 3110;
inline constexpr int calBacklashVolumeField = 3201;
inline constexpr int calBacklashStepField = 3202;
inline constexpr int calBacklashDispenseButton = 3203;
inline constexpr int calAspirateStepButton = 3204;
inline constexpr int calFrontMovedButton = 3205;
inline constexpr int calBacklashAspirateButton = 3206;
inline constexpr int calDispensedField = 3207;
inline constexpr int calAspiratedField = 3208;
inline constexpr int calComputeButton = 3209;
inline constexpr int calBacklashText = 3210;
inline constexpr int calHistoryList = 3301;
inline constexpr int calStatusText = 3302;
inline constexpr int calUseButton = 3303;
inline constexpr int calStopButton = 3304;
inline constexpr int calPumpStateText = 3305;

// Rows of the amount unit list.
inline constexpr int calUnitMicrolitre = 0;
inline constexpr int calUnitMilligram = 1;

// How many earlier calibrations the window lists.
inline constexpr int calShownRecords = 5;
// How many volumes one series of displacement measurements holds.
inline constexpr int calMaxMeasurements = 20;

ui::LResult calibrateWindowProc(ui::Handle window, unsigned message, ui::WParam wParam,
                                ui::LParam lParam);
