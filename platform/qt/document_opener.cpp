// Documents open through the desktop's opener, xdg-open, run directly with the
// path as its one argument (no shell). Its exit code is watched: it reports a
// missing viewer only that way, after the request itself has succeeded.
#include <QFile>
#include <QProcess>
#include <QStringList>

#include "platform/qt/qt_view.h"

namespace ui::qt {

void QtView::openDocument(std::string_view path, ui::DocumentFailed failed) {
    // The view owns it, so an opener still waiting for its viewer ends with the program.
    auto* opener = new QProcess(this);
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())))});
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    opener->setStandardInputFile(QProcess::nullDevice());
    connect(opener, &QProcess::errorOccurred, opener, [opener, failed](QProcess::ProcessError error) {
        // A crash is reported by finished.
        if (error != QProcess::FailedToStart) return;
        opener->deleteLater();
        failed();
    });
    connect(opener, &QProcess::finished, opener, [opener, failed](int exitCode, QProcess::ExitStatus status) {
        opener->deleteLater();
        if (status != QProcess::NormalExit || exitCode != 0) failed();
    });
    opener->start();
}

} // namespace ui::qt
