/*
 * Picks the first of two candidate directories that passes onlyMine, which asks the file system
 * for type, owner and mode.
 */
#include "platform/qt/runtime_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

namespace ui::qt {

namespace {

bool onlyMine(const QByteArray& path) {
    struct stat status {};
    // lstat does not follow a link, so a link fails S_ISDIR. The mask covers group and others:
    // 0700 & 077 is 0 and passes, 0750 & 077 is 050 and fails.
    return path.startsWith('/') && ::lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

} // namespace

QString privateRuntimeDirectory(const QByteArray& xdgRuntimeDir, const QString& temporaryDirectory) {
    if (onlyMine(xdgRuntimeDir)) return QFile::decodeName(xdgRuntimeDir);
    const QByteArray fallback = QFile::encodeName(
        QDir(temporaryDirectory).absoluteFilePath(QStringLiteral("runtime-%1").arg(::geteuid())));
    // Made or found, it is checked the same way: someone else may have made it first.
    ::mkdir(fallback.constData(), 0700);
    return onlyMine(fallback) ? QFile::decodeName(fallback) : QString();
}

QString privateRuntimeDirectory() {
    return privateRuntimeDirectory(qgetenv("XDG_RUNTIME_DIR"), QDir::tempPath());
}

} // namespace ui::qt
