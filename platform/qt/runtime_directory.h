// A directory that only this user can enter, for endpoints that another user
// must neither reach nor plant: the session's runtime directory, or one made
// for the purpose when the session has none.
#pragma once

#include <QByteArray>
#include <QString>

namespace ui::qt {

// XDG_RUNTIME_DIR when it is an absolute path to a directory (not a link) of
// this user that nobody else may enter; otherwise `runtime-<uid>` in the
// temporary directory, created with mode 0700 when missing and used only if it
// passes the same check. Empty when neither does.
QString privateRuntimeDirectory();
QString privateRuntimeDirectory(const QByteArray& xdgRuntimeDir, const QString& temporaryDirectory);

} // namespace ui::qt
