// The layer keeps outer rectangles (frame and caption included); Qt places a
// top-level widget by its client area. The frame is the layer's, so the
// window procedures' pixel arithmetic holds on screen.
#pragma once

#include <QRect>

#include "platform/ui/window_table.h"

namespace ui::qt {

// Where the widget of a main window or dialog goes on the screen; a main
// window's widget includes its menu bar.
QRect widgetGeometry(const ui::detail::WindowRecord& window);
// The outer rectangle of a window whose widget the operator moved or resized.
ui::Rect outerRect(const ui::detail::WindowRecord& window, const QRect& widgetGeometry);
// A control's rectangle in its dialog's client area.
QRect controlGeometry(const ui::detail::WindowRecord& control);

} // namespace ui::qt
