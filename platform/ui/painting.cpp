// WM_PAINT and the rectangles painted inside it. Every window keeps what was
// painted, so a repaint that draws nothing leaves the old picture.
#include <algorithm>

#include "platform/ui/view.h"
#include "platform/ui/window_table.h"

namespace ui {

namespace {
// The window whose WM_PAINT is being handled, nullHandle between paints. The three draw functions
// compare their window with it and draw nothing for any other.
Handle paintingWindow = nullHandle;
} // namespace

namespace detail {

void paint(Handle window) {
    WindowRecord* r = find(window);
    if (r == nullptr) return;
    // Cleared before the message is sent, so an invalidateRect call made by the paint procedure
    // itself marks the window for another pass.
    r->paintPending = false;
    ++r->paintCount;
    // Lines and texts start afresh with each paint, while backing stays, so a rectangle that is
    // not redrawn survives.
    r->lines.clear();
    r->texts.clear();
    // Saved and put back, so that a paint nested in this one leaves the outer window able to go on
    // drawing.
    const Handle outer = paintingWindow;
    paintingWindow = window;
    sendMessage(window, WM_PAINT, 0, 0);
    paintingWindow = outer;
}

void paintPendingWindows() {
    for (Handle window : allTopLevel())
        if (const WindowRecord* r = find(window); r && r->paintPending) paint(window);
}

} // namespace detail

void invalidateRect(Handle window, const Rect* clientPixels, bool) {
    detail::WindowRecord* r = detail::find(window);
    if (r == nullptr) return;
    if (View* v = view()) v->invalidate(window, clientPixels);
    else r->paintPending = true;
}

void drawRectangle(Handle window, Rect clientPixels, Color fill) {
    detail::WindowRecord* r = detail::find(window);
    if (r == nullptr || window != paintingWindow) return;
    // Rectangles are matched by exact position: painting 0,0,10,10 red and then green leaves one
    // green entry, while 0,0,10,11 adds a second. Repeated paints of a fixed layout therefore do
    // not make the list grow.
    auto same = std::find_if(r->backing.begin(), r->backing.end(),
                             [&](const headless::PaintedRect& p) { return p.rect == clientPixels; });
    if (same != r->backing.end()) same->fill = fill;
    else r->backing.push_back({clientPixels, fill});
    if (View* v = view()) v->drawRectangle(window, clientPixels, fill);
}

void drawPolyline(Handle window, std::span<const Point> clientPixels, Color color) {
    detail::WindowRecord* r = detail::find(window);
    if (r == nullptr || window != paintingWindow || clientPixels.size() < 2) return;
    // Kept for the headless form's readers; a view keeps its own picture.
    if (View* v = view()) v->drawPolyline(window, clientPixels, color);
    else r->lines.push_back({{clientPixels.begin(), clientPixels.end()}, color});
}

void drawText(Handle window, Rect clientPixels, std::string_view text, Color color) {
    detail::WindowRecord* r = detail::find(window);
    if (r == nullptr || window != paintingWindow) return;
    if (View* v = view()) v->drawText(window, clientPixels, text, color);
    else r->texts.push_back({clientPixels, std::string(text)});
}

bool saveWindowImage(Handle window, Rect clientPixels, std::string_view path) {
    View* v = view();
    return v != nullptr && detail::find(window) != nullptr && v->saveImage(window, clientPixels, path);
}

} // namespace ui
