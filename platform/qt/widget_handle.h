// Which layer window or control a widget shows, kept on the widget itself.
#pragma once

#include "platform/ui/ui.h"

class QObject;
class QWidget;

namespace ui::qt {

void setHandle(QWidget* widget, ui::Handle handle);
// The handle of the widget or, for a part of a control (a list's viewport),
// of the nearest enclosing widget that has one; nullHandle when none.
ui::Handle handleOf(const QObject* object);

} // namespace ui::qt
