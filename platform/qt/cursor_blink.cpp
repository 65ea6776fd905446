/*
 * An event filter on the whole application restarts a single-shot timer at each key press, mouse
 * press or input-method event. When the timer runs out, the application's cursor flash time
 * becomes 0; the next such event, or the destructor, puts back the value read at construction.
 */
#include "platform/qt/cursor_blink.h"

#include <QApplication>
#include <QEvent>

namespace ui::qt {

CursorBlinkRest::CursorBlinkRest(int stillAfterMs) : flashTimeMs_(QApplication::cursorFlashTime()) {
    still_.setSingleShot(true);
    still_.setInterval(stillAfterMs);
    connect(&still_, &QTimer::timeout, this, [this] { blink(false); });
    still_.start();
    if (QCoreApplication* application = QCoreApplication::instance()) application->installEventFilter(this);
}

CursorBlinkRest::~CursorBlinkRest() {
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
    blink(true);
}

bool CursorBlinkRest::eventFilter(QObject*, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::MouseButtonPress || type == QEvent::InputMethod) {
        blink(true);
        still_.start();
    }
    // The event is only observed, so it still reaches its widget.
    return false;
}

void CursorBlinkRest::blink(bool on) {
    // Typing while the cursor already blinks only restarts the timer.
    if (on == blinking_) return;
    blinking_ = on;
    // A flash time of 0 shows the cursor steadily; the edits follow the change at once.
    QApplication::setCursorFlashTime(on ? flashTimeMs_ : 0);
}

} // namespace ui::qt
