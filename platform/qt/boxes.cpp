// Message boxes, file dialogs, the clipboard and the work area of the Qt view.
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include "platform/qt/qt_view.h"

namespace ui::qt {

namespace {

QString fromLayer(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The descriptions shown beside the patterns the program asks for, one filter
// for each pattern between ';'.
QStringList fileFilters(std::string_view patterns) {
    QStringList filters;
    for (const QString& pattern : fromLayer(patterns).split(u';', Qt::SkipEmptyParts)) {
        if (pattern == QStringLiteral("*.pmf")) filters << QStringLiteral("Method files (*.pmf)");
        else if (pattern == QStringLiteral("*.csv")) filters << QStringLiteral("CSV (*.csv)");
        else if (pattern == QStringLiteral("*.xlsx")) filters << QStringLiteral("Workbook (*.xlsx)");
        else filters << QStringLiteral("%1 (%1)").arg(pattern);
    }
    return filters;
}

// "xlsx" of "Workbook (*.xlsx)": a name typed without an extension gets the chosen filter's.
QString filterSuffix(const QString& filter) {
    const qsizetype dot = filter.lastIndexOf(QStringLiteral("*."));
    return dot < 0 ? QString() : filter.mid(dot + 2).chopped(1);
}

// After a box closes its owner gets the keyboard back (the offscreen platform
// does not do this by itself).
void reactivate(const QPointer<QWidget>& owner) {
    if (owner != nullptr && owner->isVisible()) owner->activateWindow();
}

} // namespace

QWidget* QtView::ownerWidget(ui::Handle owner) const {
    if (QWidget* widget = widgetFor(owner)) return widget->window();
    return mainWidget_.data();
}

int QtView::showMessageBox(ui::Handle owner, std::string_view text, std::string_view caption,
                           ui::BoxButtons buttons) {
    const QPointer<QWidget> parent = ownerWidget(owner);
    const bool yesNoCancel = buttons == ui::BoxButtons::YesNoCancel;
    // On the heap: the owner may be destroyed while the box is up, and takes the box with it.
    const QPointer<QMessageBox> box = new QMessageBox(parent);
    box->setWindowTitle(fromLayer(caption));
    box->setTextFormat(Qt::PlainText);
    box->setText(fromLayer(text));
    box->setIcon(QMessageBox::NoIcon);
    if (yesNoCancel) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box->setDefaultButton(QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::Cancel);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
    }
    box->exec();
    int answer = yesNoCancel ? ui::IDCANCEL : ui::IDOK;
    if (box != nullptr) {
        switch (box->standardButton(box->clickedButton())) {
        case QMessageBox::Yes: answer = ui::IDYES; break;
        case QMessageBox::No: answer = ui::IDNO; break;
        default: break;
        }
        delete box.data();
    }
    reactivate(parent);
    return answer;
}

ui::FileDialogResult QtView::showFileDialog(ui::Handle owner, std::string_view filter, bool save,
                                            std::string_view startPath) {
    const QPointer<QWidget> parent = ownerWidget(owner);
    const QPointer<QFileDialog> dialog = new QFileDialog(parent);
    // Qt's own dialog: the same on every desktop, and drivable in tests.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilters(fileFilters(filter));
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setWindowTitle(save ? QStringLiteral("Save As") : QStringLiteral("Open"));
    if (save) {
        dialog->setDefaultSuffix(filterSuffix(dialog->selectedNameFilter()));
        QObject::connect(dialog, &QFileDialog::filterSelected, dialog,
                         [dialog](const QString& chosen) { dialog->setDefaultSuffix(filterSuffix(chosen)); });
    }
    const QString start = QFile::decodeName(QByteArray(startPath.data(), static_cast<qsizetype>(startPath.size())));
    if (QFileInfo(start).isDir()) dialog->setDirectory(start);
    else if (!start.isEmpty()) dialog->selectFile(start);
    ui::FileDialogResult result;
    if (dialog->exec() == QDialog::Accepted && dialog != nullptr && !dialog->selectedFiles().isEmpty()) {
        const QString path = dialog->selectedFiles().constFirst();
        result.accepted = true;
        result.path = QFile::encodeName(path).toStdString();
        result.title = QFile::encodeName(QFileInfo(path).fileName()).toStdString();
    }
    delete dialog.data();
    reactivate(parent);
    return result;
}

void QtView::setClipboardText(std::string_view text) { QGuiApplication::clipboard()->setText(fromLayer(text)); }

ui::Rect QtView::workArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return ui::Rect{0, 0, 1920, 1040};
    const QRect area = screen->availableGeometry();
    return ui::Rect{area.x(), area.y(), area.x() + area.width(), area.y() + area.height()};
}

} // namespace ui::qt
