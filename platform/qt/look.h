// The program's look, set explicitly so that a desktop theme cannot change
// the layout of the dialog templates.
#pragma once

#include <QFont>

class QApplication;

namespace ui::qt {

// Fusion, its standard palette and the dialog font.
void applyLook(QApplication& application);
// The font of controls the program asks to show in fixed pitch.
QFont fixedPitchFont();

} // namespace ui::qt
