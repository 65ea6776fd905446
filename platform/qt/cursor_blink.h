// The text cursor blinks while the operator works and stands still after
// cursorBlinkTimeoutMs without a key or a click, as desktop toolkits do (a
// blinking cursor wakes the program twice a second for nobody). The next key
// or click starts it blinking again.
#pragma once

#include <QObject>
#include <QTimer>

namespace ui::qt {

inline constexpr int cursorBlinkTimeoutMs = 10000;

class CursorBlinkRest : public QObject {
public:
    // Watches the application's input from now on; the cursor blinks for the
    // first `stillAfterMs`.
    explicit CursorBlinkRest(int stillAfterMs = cursorBlinkTimeoutMs);
    ~CursorBlinkRest() override;
    CursorBlinkRest(const CursorBlinkRest&) = delete;
    CursorBlinkRest& operator=(const CursorBlinkRest&) = delete;

    bool blinking() const { return blinking_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void blink(bool on);

    int flashTimeMs_;
    bool blinking_ = true;
    QTimer still_;
};

} // namespace ui::qt
