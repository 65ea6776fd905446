// The widget of each control kind: made at the control's geometry, showing
// the layer's state, and wired so that the operator's actions reach the layer
// as ui::input calls. The program's own changes come back as mirrorControl
// with signals blocked, so they are never taken for the operator's input.
#pragma once

#include <QWidget>

#include "platform/ui/window_table.h"

namespace ui::qt {

QWidget* createControlWidget(const ui::detail::WindowRecord& control, QWidget* dialog);
void mirrorControl(const ui::detail::WindowRecord& control, QWidget* widget);
void placeControl(const ui::detail::WindowRecord& control, QWidget* widget);

} // namespace ui::qt
