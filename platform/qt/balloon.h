// The balloon a field raises at itself when it refuses what the operator
// typed: a small framed note just under the field, over whatever is there,
// gone after a while, when the field is left, or when the layer says so.
#pragma once

class QLabel;
class QLineEdit;
class QString;

namespace ui::qt {

inline constexpr const char* balloonObjectName = "balloon";

// Shows the balloon with `text` under `field` (again, if it is up).
void showBalloon(QLineEdit* field, const QString& text);
void hideBalloon(QLineEdit* field);
// The field's balloon, shown or not; nullptr before its first.
QLabel* balloonAt(QLineEdit* field);

} // namespace ui::qt
