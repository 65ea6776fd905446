#include "platform/qt/frame_geometry.h"

namespace ui::qt {

namespace {

using ui::detail::WindowRecord;
using ui::detail::WindowType;

int topFrame(const WindowRecord& window) {
    const bool captioned = window.type == WindowType::Main || (window.styles & ui::style::caption) != 0;
    return captioned ? ui::detail::captionHeight : ui::detail::frameBorder;
}

int menuBar(const WindowRecord& window) {
    return window.type == WindowType::Main ? ui::detail::menuHeight : 0;
}

} // namespace

QRect widgetGeometry(const WindowRecord& window) {
    const ui::Rect client = ui::detail::clientRect(window);
    return QRect(window.rect.left + ui::detail::frameBorder, window.rect.top + topFrame(window), client.width(),
                 client.height() + menuBar(window));
}

ui::Rect outerRect(const WindowRecord& window, const QRect& geometry) {
    const int left = geometry.x() - ui::detail::frameBorder;
    const int top = geometry.y() - topFrame(window);
    return ui::Rect{left, top, geometry.x() + geometry.width() + ui::detail::frameBorder,
                    geometry.y() + geometry.height() + ui::detail::frameBorder};
}

QRect controlGeometry(const WindowRecord& control) {
    return QRect(control.rect.left, control.rect.top, control.rect.width(), control.rect.height());
}

} // namespace ui::qt
