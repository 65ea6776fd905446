// Driving widgets as an operator would, through QApplication's event
// delivery (so the view's application-wide filter sees every event).
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace driving {

// Input is sent to a widget synchronously, then the event loop is run so that queued consequences
// take effect. waitFor alternates event passes with its condition and tests the condition before
// the deadline, so even a zero timeout gets one pass and one check. The click and key helpers end
// in settle, which makes five short passes and confirms nothing; a slower result needs waitFor.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 3000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

inline void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

inline void mouseClick(QWidget* widget, QPoint at) {
    const QPointF local(at);
    const QPointF global(widget->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // The last button argument is the state after the event, hence NoButton once the left one is
    // up.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
    settle();
}

inline void mouseClick(QWidget* widget) { mouseClick(widget, widget->rect().center()); }

inline void keyClick(QWidget* widget, Qt::Key key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
    settle();
}

// Digits and letters, one key each.
inline void keyClicks(QWidget* widget, const QString& text) {
    // Qt's letter keys have upper-case codes: 'a' is sent as Key_A with the text "a".
    for (QChar c : text) keyClick(widget, static_cast<Qt::Key>(c.toUpper().unicode()), QString(c));
}

inline bool activate(QWidget* window) {
    window->activateWindow();
    // The window system may grant activation later, so the request alone proves nothing.
    return waitFor([window] { return window->isActiveWindow(); });
}

} // namespace driving
