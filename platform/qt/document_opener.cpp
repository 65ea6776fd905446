// Documents open through the desktop's opener, xdg-open, run directly with the
// path as its one argument (no shell), but only where the desktop knows an
// application for the document's type (xdg-mime query default): without one
// the opener would look for a viewer for seconds and then fail. Its exit code
// is watched: it reports a missing viewer only that way, after the request
// itself has succeeded. Then, with no application known, or without the
// tools, a PDF is shown at once in a window of the program's own; the caller
// hears of the failure only when that cannot show it either.
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QStringList>

#include "platform/qt/manual_viewer.h"
#include "platform/qt/qt_view.h"

namespace ui::qt {

namespace {

// Runs program with arguments; done(true, its output) once it ended with 0,
// done(false, {}) when it could not start, crashed or failed. The view owns
// it, so a program still running ends with the program.
template <typename Done> void runTool(QObject* owner, const QString& program, const QStringList& arguments, Done done) {
    auto* tool = new QProcess(owner);
    tool->setProgram(program);
    tool->setArguments(arguments);
    tool->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(tool, &QProcess::errorOccurred, tool, [tool, done](QProcess::ProcessError error) {
        // A crash is reported by finished.
        if (error != QProcess::FailedToStart) return;
        tool->deleteLater();
        done(false, QString());
    });
    QObject::connect(tool, &QProcess::finished, tool, [tool, done](int exitCode, QProcess::ExitStatus status) {
        tool->deleteLater();
        const bool ok = status == QProcess::NormalExit && exitCode == 0;
        done(ok, ok ? QString::fromLocal8Bit(tool->readAllStandardOutput()).trimmed() : QString());
    });
    tool->start();
}

} // namespace

void QtView::openDocument(std::string_view path, ui::DocumentFailed failed) {
    const QString document = QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
    const auto inside = [this, document, failed] {
        if (!showManualInside(document, mainWidget_.data())) failed();
    };
    const QString type = QMimeDatabase().mimeTypeForFile(document).name();
    runTool(this, QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), type},
            [this, document, inside](bool answered, const QString& application) {
                if (!answered || application.isEmpty()) {
                    inside();
                    return;
                }
                runTool(this, QStringLiteral("xdg-open"), {document},
                        [inside](bool opened, const QString&) {
                            if (!opened) inside();
                        });
            });
}

} // namespace ui::qt
