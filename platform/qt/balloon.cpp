/*
 * Keeps one label per line edit, a child of the field's window, found again by a property that
 * holds the field's pointer. Showing makes the label on first use, then refills, places and raises
 * it. Hiding, by call or by timer, keeps it for reuse.
 */
#include "platform/qt/balloon.h"

#include <algorithm>

#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace ui::qt {

namespace {

constexpr int shownMs = 8000;
const char* const fieldProperty = "balloonField";

QLabel* makeBalloon(QLineEdit* field) {
    // Drawn in the field's window over the controls under the field; clicks
    // go through it to them.
    auto* balloon = new QLabel(field->window());
    balloon->setObjectName(balloonObjectName);
    balloon->setProperty(fieldProperty, QVariant::fromValue(static_cast<QObject*>(field)));
    balloon->setAttribute(Qt::WA_TransparentForMouseEvents);
    balloon->setTextFormat(Qt::PlainText);
    balloon->setForegroundRole(QPalette::ToolTipText);
    balloon->setBackgroundRole(QPalette::ToolTipBase);
    balloon->setAutoFillBackground(true);
    balloon->setFrameStyle(QFrame::Box | QFrame::Plain);
    balloon->setMargin(4);
    // The window owns the label, so without this it would outlive a field destroyed on its own.
    QObject::connect(field, &QObject::destroyed, balloon, &QObject::deleteLater);
    auto* timer = new QTimer(balloon);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, balloon, &QWidget::hide);
    return balloon;
}

} // namespace

QLabel* balloonAt(QLineEdit* field) {
    for (QLabel* balloon : field->window()->findChildren<QLabel*>(balloonObjectName))
        if (balloon->property(fieldProperty).value<QObject*>() == field) return balloon;
    return nullptr;
}

void showBalloon(QLineEdit* field, const QString& text) {
    QLabel* balloon = balloonAt(field);
    if (balloon == nullptr) balloon = makeBalloon(field);
    balloon->setText(text);
    balloon->setAccessibleName(text);
    // Must come before the move, which clamps with the new size.
    balloon->adjustSize();
    // From the middle of the field's lower edge, kept inside the window.
    const QWidget* window = field->window();
    const QPoint at = field->mapTo(window, QPoint(field->width() / 2, field->height()));
    // In a 300 wide window, a 120 wide balloon wanted at 250 moves to 180. The inner max keeps
    // clamp's upper bound from going below 0 when the balloon is larger than the window.
    balloon->move(std::clamp(at.x(), 0, std::max(0, window->width() - balloon->width())),
                  std::clamp(at.y(), 0, std::max(0, window->height() - balloon->height())));
    balloon->show();
    balloon->raise();
    // Starting a running timer begins the full time again.
    balloon->findChild<QTimer*>()->start(shownMs);
}

void hideBalloon(QLineEdit* field) {
    if (QLabel* balloon = balloonAt(field)) balloon->hide();
}

} // namespace ui::qt
