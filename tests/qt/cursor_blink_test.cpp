// The text cursor stops blinking after a while without input and blinks
// again on the next key or click, in single-line and multi-line edits.
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/qt/cursor_blink.h"

namespace {

// Counts the timer events that reach a widget and the objects inside it
// (the multi-line edit blinks through its viewport's text control).
class TimerCount : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer) ++count;
        return false;
    }
};

// Serves events until `done` or a 5 s guard; false when the guard fired.
template <class Done>
bool serveUntil(Done done) {
    QTimer guard;
    guard.setSingleShot(true);
    guard.start(5000);
    while (!done() && guard.isActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

// Serves events for about `ms` (a timer of its own ends it).
void serveFor(int ms) {
    bool over = false;
    QTimer::singleShot(ms, [&over] { over = true; });
    serveUntil([&over] { return over; });
}

TEST(CursorBlink, StopsWithoutInputAndStartsOnTheNextKeyOrClick) {
    const int desktopFlashTime = QApplication::cursorFlashTime();
    // A quick blink keeps the test short.
    const int flashTime = 200;
    QApplication::setCursorFlashTime(flashTime);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* line = new QLineEdit(&window);
    auto* lines = new QPlainTextEdit(&window);
    layout->addWidget(line);
    layout->addWidget(lines);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    for (QWidget* edit : {static_cast<QWidget*>(line), static_cast<QWidget*>(lines)}) {
        SCOPED_TRACE(edit->metaObject()->className());
        edit->setFocus();
        TimerCount timers;
        edit->installEventFilter(&timers);
        for (QObject* child : edit->findChildren<QObject*>()) child->installEventFilter(&timers);
        {
            ui::qt::CursorBlinkRest rest(3 * flashTime);
            ASSERT_TRUE(serveUntil([&timers] { return timers.count >= 2; })) << "never blinked";
            ASSERT_TRUE(serveUntil([&rest] { return !rest.blinking(); }));
            EXPECT_EQ(QApplication::cursorFlashTime(), 0);
            timers.count = 0;
            serveFor(2 * flashTime);
            EXPECT_EQ(timers.count, 0) << "blinked after the still time";

            QTest::keyClick(edit, Qt::Key_A);
            EXPECT_TRUE(rest.blinking());
            EXPECT_EQ(QApplication::cursorFlashTime(), flashTime);
            EXPECT_TRUE(serveUntil([&timers] { return timers.count >= 2; })) << "a key did not start the blink";

            ASSERT_TRUE(serveUntil([&rest] { return !rest.blinking(); }));
            QTest::mouseClick(edit, Qt::LeftButton);
            EXPECT_TRUE(rest.blinking()) << "a click did not start the blink";
            ASSERT_TRUE(serveUntil([&rest] { return !rest.blinking(); }));
        }
        EXPECT_EQ(QApplication::cursorFlashTime(), flashTime) << "left without its blink";
        edit->removeEventFilter(&timers);
        for (QObject* child : edit->findChildren<QObject*>()) child->removeEventFilter(&timers);
    }
    QApplication::setCursorFlashTime(desktopFlashTime);
}

} // namespace
