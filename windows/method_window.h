// The Method window: shows, runs and edits the method. A modeless dialog from
// the template "DIALOGMETHOD", opened by the main window's New and Open.
#pragma once

#include <atomic>

#include "platform/ui/ui.h"

// Control ids of the window.
namespace methodctl {
inline constexpr int pumpState = 4030;
inline constexpr int valveState = 4031;
inline constexpr int summary = 2011;
inline constexpr int name = 4002;
inline constexpr int status = 4003;
inline constexpr int run = 4004;
inline constexpr int reset = 4005;
inline constexpr int event = 4006;
inline constexpr int columnHeads = 4007;
inline constexpr int edit = 4008;
inline constexpr int repeat = 4010;
inline constexpr int endEdit = 4100;
inline constexpr int aspirate = 4101;
inline constexpr int dispense = 4102;
inline constexpr int wash = 4103;
inline constexpr int multiPosition = 4104;
inline constexpr int twoPosition = 4105;
inline constexpr int volume = 4106;
// Under the volume field: what the row took from it, when that was not plain.
inline constexpr int volumeReadAs = 4118;
inline constexpr int rate = 4107;
inline constexpr int wait = 4108;
inline constexpr int eventGate = 4109;
inline constexpr int up = 4110;
inline constexpr int down = 4111;
inline constexpr int rowNumber = 4112;
inline constexpr int insert = 4113;
inline constexpr int remove = 4114;
inline constexpr int duplicate = 4115;
inline constexpr int position = 4116;
inline constexpr int direction = 4117;
inline constexpr int stepList = 4200;
inline constexpr int close = 4201;
} // namespace methodctl

// Posted by the runner on the communication thread: select line currentStep
// of the step list (none for -1) unless the window is in Edit mode or the line
// is selected already.
inline constexpr unsigned methodSelectRow = 1102;

ui::LResult methodWindowProc(ui::Handle window, unsigned message, ui::WParam wParam, ui::LParam lParam);
