/*
 * Takes the toolkit's place when the layer runs without a view: it answers boxes, file dialogs and
 * documents through installed functions, and keeps what was asked for reading back. The detail
 * functions are the layer's side, called from boxes.cpp and the queue; the headless functions are
 * the driver's side, and both meet in one state object. That object has no lock; a message box
 * from another thread reaches it through the queue, on the UI thread. A driver installs its
 * responders, pumps, reads the results and calls reset before the next run.
 */
#include "platform/ui/headless.h"

#include <chrono>
#include <mutex>

#include "platform/ui/view.h"
#include "platform/ui/window_table.h"

namespace ui {

namespace {

struct HeadlessState {
    std::function<int(const headless::ShownBox&)> boxResponder;
    std::function<FileDialogResult(bool, std::string_view)> fileResponder;
    std::function<bool(std::string_view)> documentOpener;
    std::vector<headless::ShownBox> boxes;
    std::string fileDialogStart;
    std::optional<int> quit;
};

HeadlessState& state() {
    static HeadlessState s;
    return s;
}

} // namespace

namespace detail {

int headlessBox(Handle owner, std::string_view text, std::string_view caption, BoxButtons buttons) {
    headless::ShownBox box{owner, std::string(text), std::string(caption), buttons};
    // Recorded before the responder runs, so the responder already finds this box in shownBoxes.
    // It is handed the local copy, which stays valid if it raises another box and the vector
    // grows.
    state().boxes.push_back(box);
    if (state().boxResponder) return state().boxResponder(box);
    return buttons == BoxButtons::Ok ? IDOK : IDNO;
}

void forgetFileDialogFolder();

FileDialogResult headlessFileDialog(bool save, std::string_view filter, std::string_view start) {
    state().fileDialogStart = std::string(start);
    if (state().fileResponder) return state().fileResponder(save, filter);
    return {};
}

bool headlessOpenDocument(std::string_view path) {
    // Without an opener the answer is false, which makes ui::openDocument call its failure
    // callback.
    return state().documentOpener ? state().documentOpener(path) : false;
}

// The queue calls this for a quit message whether or not there is a view.
void markQuit(int exitCode) { state().quit = exitCode; }
bool quitMarked() { return state().quit.has_value(); }

} // namespace detail

namespace headless {

// Serves the queue until a round finds it empty, so messages queued by handlers are handled too:
// rounds of 3, 2 and 0 return 5. Painting follows once, and is left out when a view exists.
int pumpMessages() {
    int handled = 0;
    for (;;) {
        const int now = detail::serveQueue();
        if (now == 0) break;
        handled += now;
    }
    if (view() == nullptr) detail::paintPendingWindows();
    return handled;
}

namespace {

bool pumpWhileNot(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pumpMessages();
        if (done()) return true;
        // Must come before the time check: noDeadline is -1, so the deadline computed above has
        // already passed.
        if (timeoutMs == noDeadline) {
            detail::awaitWake(std::nullopt);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        // The condition was tested after pumping, so a timeout of 0 still serves the queue and
        // tests once.
        if (now >= deadline) return false;
        // A wake that arrives between the test and this sleep is not lost: the event counter stays
        // readable until the next serveQueue drains it.
        detail::awaitWake(deadline - now);
    }
}

} // namespace

bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    // Held for the whole wait, because wakeWaitingUiThread signals only while such a mark exists.
    const ConditionWait marked;
    return pumpWhileNot(done, timeoutMs);
}

bool pumpUntilMessage(const std::function<bool()>& done, int timeoutMs) { return pumpWhileNot(done, timeoutMs); }

void setBoxResponder(std::function<int(const ShownBox&)> responder) { state().boxResponder = std::move(responder); }
std::vector<ShownBox> shownBoxes() { return state().boxes; }
void clearShownBoxes() { state().boxes.clear(); }

void setFileDialogResponder(std::function<FileDialogResult(bool, std::string_view)> responder) {
    state().fileResponder = std::move(responder);
}

void setDocumentOpener(std::function<bool(std::string_view)> opener) { state().documentOpener = std::move(opener); }

std::vector<PaintedRect> backing(Handle window) {
    const detail::WindowRecord* r = detail::find(window);
    return r ? r->backing : std::vector<PaintedRect>{};
}

std::vector<PaintedLine> paintedLines(Handle window) {
    const detail::WindowRecord* r = detail::find(window);
    return r ? r->lines : std::vector<PaintedLine>{};
}

std::vector<PaintedText> paintedTexts(Handle window) {
    const detail::WindowRecord* r = detail::find(window);
    return r ? r->texts : std::vector<PaintedText>{};
}

int paintCount(Handle window) {
    const detail::WindowRecord* r = detail::find(window);
    return r ? r->paintCount : 0;
}

std::optional<int> quitCode() { return state().quit; }

void reset() {
    HeadlessState& s = state();
    s.boxResponder = nullptr;
    s.fileResponder = nullptr;
    s.documentOpener = nullptr;
    s.boxes.clear();
    s.fileDialogStart.clear();
    s.quit.reset();
    // The folder last chosen is kept in boxes.cpp; without this the next fixture's file dialog
    // would start there.
    detail::forgetFileDialogFolder();
}

std::string fileDialogStart() { return state().fileDialogStart; }

} // namespace headless
} // namespace ui
