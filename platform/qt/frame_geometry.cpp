/*
 * Converts between the layer's outer rectangles and Qt's client geometry, and keeps the margins
 * between the two current. A FrameWatch starts from the margins SeenFrames expects for the
 * window's flags, then measures on moves, resizes and timer ticks after a show. A differing result
 * goes into the shared SeenFrames, for later windows with the same flags, before the owner's
 * callback runs.
 */
#include "platform/qt/frame_geometry.h"

#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace ui::qt {

namespace {
constexpr int lookIntervalMs = 20;
// A bare X server frames nothing; two seconds is ample for any window manager.
constexpr int looksAfterShowing = 100;
} // namespace

using ui::detail::WindowRecord;
using ui::detail::WindowType;

QMargins layerFrame(const WindowRecord& window) {
    const bool captioned = window.type == WindowType::Main || (window.styles & ui::style::caption) != 0;
    const int border = ui::detail::frameBorder;
    return QMargins(border, captioned ? ui::detail::captionHeight : border, border, border);
}

std::optional<QMargins> windowManagerFrame(const QWidget* window) {
    // The offscreen platform reports a nominal frame that nothing draws.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return std::nullopt;
    const QWindow* handle = window->windowHandle();
    if (handle == nullptr || !window->isVisible()) return std::nullopt;
    const QMargins frame = handle->frameMargins();
    // Zero margins count as not framed yet, so the timer goes on looking.
    if (frame.isNull()) return std::nullopt;
    return frame;
}

QRect widgetGeometry(const WindowRecord& window, const QMargins& frame) {
    return QRect(window.rect.left, window.rect.top, window.rect.width(), window.rect.height()).marginsRemoved(frame);
}

ui::Rect outerRect(const QRect& widgetGeometry, const QMargins& frame) {
    const QRect outer = widgetGeometry.marginsAdded(frame);
    // Right and bottom come from the size because QRect::right() is one less: left 10 and width
    // 100 give 110, not 109.
    return ui::Rect{outer.left(), outer.top(), outer.left() + outer.width(), outer.top() + outer.height()};
}

QRect controlGeometry(const WindowRecord& control) {
    return QRect(control.rect.left, control.rect.top, control.rect.width(), control.rect.height());
}

QMargins SeenFrames::expected(const WindowRecord& window, Qt::WindowFlags flags) const {
    const auto it = std::find_if(frames_.begin(), frames_.end(), [flags](const auto& f) { return f.first == flags; });
    return it != frames_.end() ? it->second : layerFrame(window);
}

void SeenFrames::seen(Qt::WindowFlags flags, const QMargins& frame) {
    const auto it = std::find_if(frames_.begin(), frames_.end(), [flags](const auto& f) { return f.first == flags; });
    if (it != frames_.end()) it->second = frame;
    else frames_.emplace_back(flags, frame);
}

// The window is the parent and deletes the watch with itself; `frames` is kept by reference and
// must outlive it.
FrameWatch::FrameWatch(QWidget* window, const WindowRecord& record, SeenFrames& frames, std::function<void()> changed)
    : QObject(window), window_(window), frames_(frames), frame_(frames.expected(record, window->windowFlags())),
      changed_(std::move(changed)) {
    lookAgain_.setInterval(lookIntervalMs);
    connect(&lookAgain_, &QTimer::timeout, this, [this] {
        // A measured frame ends the looking even if it equals the expected one; otherwise the
        // count runs down to 0.
        if (measure() || --looksLeft_ <= 0) lookAgain_.stop();
    });
    window->installEventFilter(this);
}

bool FrameWatch::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
        if (QGuiApplication::platformName() == QLatin1String("offscreen")) break;
        looksLeft_ = looksAfterShowing;
        lookAgain_.start();
        break;
    case QEvent::Move:
    case QEvent::Resize: measure(); break;
    default: break;
    }
    return false;
}

bool FrameWatch::measure() {
    const std::optional<QMargins> measured = windowManagerFrame(window_);
    if (!measured) return false;
    if (*measured != frame_) {
        // Stored before changed_ runs: the dialog's callback reads frame() for its outer
        // rectangle, and a measure() during the callback then finds no difference.
        frame_ = *measured;
        frames_.seen(window_->windowFlags(), frame_);
        changed_();
    }
    return true;
}

} // namespace ui::qt
