// What an operator does on a real desktop, from inside the test process:
// keys and clicks through the X server (to whichever window the window
// manager made active), activating a window through the window manager, and
// working controls through the accessibility interface. The test's event
// loop keeps running meanwhile, so the program answers as it would.
#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QWidget>
#include <QWindow>
#include <string>

#include <gtest/gtest.h>

#include "qt/driving.h"

namespace desktop {

// Runs a helper to its end while the program keeps serving its events.
inline bool run(const QString& program, const QStringList& arguments, int timeoutMs = 30000) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs)) return false;
    if (!driving::waitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

inline QString windowId(const QWidget* window) { return QString::number(window->window()->winId()); }

// One key pressed and released on the keyboard (an X key name: Escape, Return).
inline bool pressKey(const QString& key) { return run(QStringLiteral("xdotool"), {QStringLiteral("key"), key}); }

// A click with the left button at a point of the widget.
inline bool click(const QWidget* widget, QPoint at) {
    const QPoint inWindow = widget->mapTo(widget->window(), at);
    return run(QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QStringLiteral("--window"), windowId(widget), QString::number(inWindow.x()),
                QString::number(inWindow.y()), QStringLiteral("click"), QStringLiteral("1")});
}

// Made active by the window manager, as a click on its title bar does.
inline bool activate(QWidget* window) {
    if (!run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), windowId(window)})) return false;
    return driving::waitFor([window] { return window->isActiveWindow(); }, 10000);
}

// The window manager has put its frame around the window.
inline bool framed(const QWidget* window) {
    return driving::waitFor(
        [window] { return window->windowHandle() != nullptr && !window->windowHandle()->frameMargins().isNull(); },
        10000);
}

// Works a control through the accessibility interface: "toggle" or "press",
// or "text" with the text it is to hold.
inline bool operate(const QString& window, const QString& role, const QString& name, const QStringList& action) {
    return run(QStringLiteral("/usr/bin/python3"),
               QStringList{QStringLiteral(DOSEL_AT_SPI_OPERATOR), QString::number(QCoreApplication::applicationPid()),
                           window, role, name} +
                   action);
}

} // namespace desktop
