// Message boxes, file dialogs, the document viewer and the clipboard: the
// view's when there is one, the headless responders otherwise.
#include "platform/ui/box_capture.h"
#include "platform/ui/view.h"
#include "platform/ui/window_table.h"

namespace ui {

namespace detail {
int askUiThreadForBox(Handle owner, std::string_view text, std::string_view caption, BoxButtons buttons);
int headlessBox(Handle owner, std::string_view text, std::string_view caption, BoxButtons buttons);
FileDialogResult headlessFileDialog(bool save, std::string_view filter);
bool headlessOpenDocument(std::string_view path);

int showBoxOnUiThread(Handle owner, std::string_view text, std::string_view caption, BoxButtons buttons) {
    if (View* v = view()) return v->showMessageBox(owner, text, caption, buttons);
    return headlessBox(owner, text, caption, buttons);
}

namespace {
std::string clipboard;
}

void setClipboard(std::string_view text) {
    clipboard = std::string(text);
    if (View* v = view()) v->setClipboardText(text);
}

} // namespace detail

int messageBox(Handle owner, std::string_view text, std::string_view caption, BoxButtons buttons) {
    if (!onUiThread()) return detail::askUiThreadForBox(owner, text, caption, buttons);
    if (BoxCapture* capture = BoxCapture::active()) {
        capture->keep(std::string(text));
        return buttons == BoxButtons::Ok ? IDOK : IDNO;
    }
    return detail::showBoxOnUiThread(owner, text, caption, buttons);
}

FileDialogResult openFileDialog(Handle owner, std::string_view filter, std::string_view startPath) {
    if (View* v = view()) return v->showFileDialog(owner, filter, false, startPath);
    return detail::headlessFileDialog(false, filter);
}

FileDialogResult saveFileDialog(Handle owner, std::string_view filter, std::string_view startPath) {
    if (View* v = view()) return v->showFileDialog(owner, filter, true, startPath);
    return detail::headlessFileDialog(true, filter);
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
