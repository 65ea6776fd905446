// Documents open through the desktop's opener, xdg-open, run directly with the
// path as its one argument (no shell). Its exit code is watched: it reports a
// missing viewer only that way, after the request itself has succeeded. Then,
// or without an opener, a PDF is shown in a window of the program's own; the
// caller hears of the failure only when that cannot show it either.
#include <QFile>
#include <QProcess>
#include <QStringList>

#include "platform/qt/manual_viewer.h"
#include "platform/qt/qt_view.h"

namespace ui::qt {

void QtView::openDocument(std::string_view path, ui::DocumentFailed failed) {
    // The view owns it, so an opener still waiting for its viewer ends with the program.
    auto* opener = new QProcess(this);
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())))});
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    opener->setStandardInputFile(QProcess::nullDevice());
    const QString document = opener->arguments().constFirst();
    const auto inside = [this, document, failed] {
        if (!showManualInside(document, mainWidget_.data())) failed();
    };
    connect(opener, &QProcess::errorOccurred, opener, [opener, inside](QProcess::ProcessError error) {
        // A crash is reported by finished.
        if (error != QProcess::FailedToStart) return;
        opener->deleteLater();
        inside();
    });
    connect(opener, &QProcess::finished, opener, [opener, inside](int exitCode, QProcess::ExitStatus status) {
        opener->deleteLater();
        if (status != QProcess::NormalExit || exitCode != 0) inside();
    });
    opener->start();
}

} // namespace ui::qt
