// Message boxes, file dialogs, the document viewer and the clipboard: the
// view's when there is one, the headless responders otherwise.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/ui/view.h"
#include "platform/ui/window_table.h"

namespace ui {

namespace {

// The operator's dialogs while they are up: their nested loops serve the
// queue, and a program's call must not run inside them.
std::atomic<int> dialogsUp{0};
std::mutex describedLock;
std::string described;

// Lives on the stack while a box or file dialog is up. Dialogs can nest, so each keeps the
// description it replaced and puts it back at its end; that works only when they end in the
// reverse order of their start, as scoped objects do.
class OperatorDialog {
  public:
    explicit OperatorDialog(std::string description) {
        std::lock_guard guard(describedLock);
        // The old text must be moved out first. A box raised over the Open dialog holds "the Open
        // dialog" here until it closes.
        outer_ = std::move(described);
        described = std::move(description);
        dialogsUp.fetch_add(1);
    }
    ~OperatorDialog() {
        std::lock_guard guard(describedLock);
        dialogsUp.fetch_sub(1);
        described = std::move(outer_);
    }
    OperatorDialog(const OperatorDialog&) = delete;
    OperatorDialog& operator=(const OperatorDialog&) = delete;

  private:
    std::string outer_;
};

// The folder of the file last chosen in a file dialog of this run (UI thread).
std::string lastFolder;

// Where a file dialog starts with nothing else to go by: the operator's
// documents, never the start directory the program works in (a hidden
// folder of its own).
std::string documentsFolder() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return {};
    std::error_code error;
    const std::filesystem::path documents = std::filesystem::path(home) / "Documents";
    return std::filesystem::is_directory(documents, error) ? documents.string() : std::string(home);
}

// Only the first line is quoted: "Disk full\nRetry?" is described by "Disk full". Without a line
// break, find gives npos and the whole text is taken.
std::string boxDescription(std::string_view text) {
    return "the box \"" + std::string(text.substr(0, text.find('\n'))) + "\"";
}

} // namespace

namespace detail {
int askUiThreadForBox(Handle owner, std::string_view text, std::string_view caption, BoxButtons buttons);
int headlessBox(Handle owner, std::string_view text, std::string_view caption, BoxButtons buttons);
FileDialogResult headlessFileDialog(bool save, std::string_view filter, std::string_view start);
bool headlessOpenDocument(std::string_view path);

int showBoxOnUiThread(Handle owner, std::string_view text, std::string_view caption, BoxButtons buttons) {
    const OperatorDialog up(boxDescription(text));
    if (View* v = view()) return v->showMessageBox(owner, text, caption, buttons);
    return headlessBox(owner, text, caption, buttons);
}

// Reads just the atomic count and takes no lock, so it can be asked from any thread.
bool operatorDialogUp() { return dialogsUp.load() != 0; }

namespace {
std::string clipboard;
}

// clipboardText reads this copy, so it must be kept even when a view also receives the text.
void setClipboard(std::string_view text) {
    clipboard = std::string(text);
    if (View* v = view()) v->setClipboardText(text);
}

FileDialogResult fileDialog(Handle owner, std::string_view filter, bool save, std::string_view startPath) {
    const OperatorDialog up(save ? "the Save as dialog" : "the Open dialog");
    const std::string start = !startPath.empty() ? std::string(startPath) : !lastFolder.empty() ? lastFolder : documentsFolder();
    FileDialogResult result;
    if (View* v = view()) result = v->showFileDialog(owner, filter, save, start);
    else result = headlessFileDialog(save, filter, start);
    if (result.accepted) lastFolder = std::filesystem::path(result.path).parent_path().string();
    return result;
}

void forgetFileDialogFolder() { lastFolder.clear(); }

} // namespace detail

// Count and text change under the same lock, so another thread never reads one without the other.
std::string operatorDialog() {
    std::lock_guard guard(describedLock);
    return dialogsUp.load() != 0 ? described : std::string();
}

int messageBox(Handle owner, std::string_view text, std::string_view caption, BoxButtons buttons) {
    // The calling thread blocks until its request is answered, which keeps the string views valid
    // while the box is up.
    if (!onUiThread()) return detail::askUiThreadForBox(owner, text, caption, buttons);
    return detail::showBoxOnUiThread(owner, text, caption, buttons);
}

FileDialogResult openFileDialog(Handle owner, std::string_view filter, std::string_view startPath) {
    return detail::fileDialog(owner, filter, false, startPath);
}

FileDialogResult saveFileDialog(Handle owner, std::string_view filter, std::string_view startPath) {
    return detail::fileDialog(owner, filter, true, startPath);
}

void openDocument(std::string_view path, DocumentFailed failed) {
    if (View* v = view()) {
        v->openDocument(path, failed);
        return;
    }
    if (!detail::headlessOpenDocument(path)) failed();
}

std::string clipboardText() { return detail::clipboard; }

} // namespace ui
