// Driving the layer without a toolkit: tests pump the queue, answer message
// boxes and file dialogs through responders and read back what was shown.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

namespace ui::headless {

// Handles everything queued (posted and sent messages, boxes asked for by
// other threads), then the pending paints; returns how many messages.
int pumpMessages();
inline constexpr int noDeadline = -1;
// Pumps until `done` holds or `timeoutMs` passes (noDeadline: none); true when
// it held. Asleep in between until something is queued or
// ui::wakeWaitingUiThread() is called: whatever `done` reads, its writer
// calls that after changing it.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs);
// The same for a condition that only what the queue brings changes: nothing
// but the queue wakes it (not the cycle's passes), so it sleeps through a
// run's quiet passes.
bool pumpUntilMessage(const std::function<bool()>& done, int timeoutMs);

struct ShownBox {
    Handle owner;
    std::string text;
    std::string caption;
    BoxButtons buttons;
};
// The answer to every box; IDOK (or IDNO for Yes/No/Cancel) without one.
void setBoxResponder(std::function<int(const ShownBox&)> responder);
std::vector<ShownBox> shownBoxes();
void clearShownBoxes();

void setFileDialogResponder(std::function<FileDialogResult(bool save, std::string_view filter)> responder);
// Where the last file dialog started: a file to select, or a folder.
std::string fileDialogStart();
void setDocumentOpener(std::function<bool(std::string_view path)> opener);

struct PaintedRect {
    Rect rect;
    Color fill;
};
// What the window's backing image holds: every rectangle painted, the later
// over the earlier at the same place.
std::vector<PaintedRect> backing(Handle window);
struct PaintedLine {
    std::vector<Point> points;
    Color color;
};
struct PaintedText {
    Rect rect;
    std::string text;
};
// The lines and texts of the window's last WM_PAINT (without a view only).
std::vector<PaintedLine> paintedLines(Handle window);
std::vector<PaintedText> paintedTexts(Handle window);
// How many WM_PAINT the window received.
int paintCount(Handle window);

std::optional<int> quitCode();

// Clears responders, boxes and the quit code; for fixtures.
void reset();

} // namespace ui::headless
