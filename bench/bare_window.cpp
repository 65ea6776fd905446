// The floor of the program with its windows on this machine, now: a bare
// Qt 6 window titled "Test" with one button where the Test window has Stop,
// which writes a stop line to ports/COM49 of the directory it starts in. Its
// start-up and its click-to-wire, taken in the same run as the program's,
// say what Qt and the X server cost here under the load of the moment.
#include <QApplication>
#include <cstdio>
#include <QPushButton>
#include <QWidget>
#include <fcntl.h>
#include <unistd.h>

#include "bench/test_window_stop.h"
#include "platform/ui/ui.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Absent when only the start-up is timed.
    const int port = open("ports/COM49", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QWidget window;
    window.setWindowTitle("Test");
    window.resize(ui::dluToPixelsX(260), ui::dluToPixelsY(200));
    QPushButton stop("Stop", &window);
    stop.setGeometry(ui::dluToPixelsX(bench::stopLeftDlu), ui::dluToPixelsY(bench::stopTopDlu),
                     ui::dluToPixelsX(bench::stopWidthDlu), ui::dluToPixelsY(bench::stopHeightDlu));
    QObject::connect(&stop, &QPushButton::clicked, [port] {
        if (port >= 0 && write(port, "SL=0\r", 5) != 5) std::perror("ports/COM49");
    });
    window.show();
    return QApplication::exec();
}
