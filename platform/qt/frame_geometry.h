// The layer keeps outer rectangles (frame and caption included); Qt places a
// top-level widget by its client area. The frame between the two is the one
// the window manager put around the window, measured on screen; before the
// window manager has framed it, the one it put around a window of the same
// kind; without a window manager, the layer's own, so that the window
// procedures' pixel arithmetic holds.
#pragma once

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QTimer>

#include "platform/ui/window_table.h"

class QWidget;

namespace ui::qt {

// The frame the layer assumes around a main window or dialog (a main window's
// widget holds its menu bar).
QMargins layerFrame(const ui::detail::WindowRecord& window);
// The frame the window manager put around a shown top-level widget; none
// while it has put none, or when there is no window manager.
std::optional<QMargins> windowManagerFrame(const QWidget* window);

// Where the widget of a main window or dialog goes on the screen.
QRect widgetGeometry(const ui::detail::WindowRecord& window, const QMargins& frame);
// The outer rectangle around a widget's geometry.
ui::Rect outerRect(const QRect& widgetGeometry, const QMargins& frame);
// A control's rectangle in its dialog's client area.
QRect controlGeometry(const ui::detail::WindowRecord& control);

// The frames the window manager put around the program's windows, by the
// kind of window (its Qt window flags, from which the window manager decides).
class SeenFrames {
public:
    // The frame to expect around a window of this kind not yet framed: the
    // window manager frames a window when it maps it, after it was placed.
    QMargins expected(const ui::detail::WindowRecord& window, Qt::WindowFlags flags) const;
    void seen(Qt::WindowFlags flags, const QMargins& frame);

private:
    std::vector<std::pair<Qt::WindowFlags, QMargins>> frames_;
};

// Follows the frame around one top-level widget. The window manager frames a
// window a moment after it is shown, and tells Qt without an event: the frame
// is looked at for a while after showing, and whenever the window moves.
class FrameWatch : public QObject {
public:
    // `changed` runs when the frame is not the one expected before.
    FrameWatch(QWidget* window, const ui::detail::WindowRecord& record, SeenFrames& frames,
               std::function<void()> changed);

    const QMargins& frame() const { return frame_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // True when the window manager has framed the window.
    bool measure();

    QWidget* window_;
    SeenFrames& frames_;
    QMargins frame_;
    std::function<void()> changed_;
    QTimer lookAgain_;
    int looksLeft_ = 0;
};

} // namespace ui::qt
