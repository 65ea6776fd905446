// The manual shown inside the program, for a desktop with no PDF viewer: a
// window of its own with the pages one under the other, fitted to its width.
#pragma once

#include <QString>

class QWidget;

namespace ui::qt {

// Opens (or brings to the front) the viewer of the PDF at path; false when
// the file is no PDF that can be shown.
bool showManualInside(const QString& path, QWidget* parent);

} // namespace ui::qt
