/*
 * Loads a PDF into a top-level window that owns the document, the view and the shortcut, so
 * deleting the window frees them together. openViewer is the state kept between calls: it is set
 * once a window is up and, being a QPointer, turns null when that window is deleted, so the next
 * call builds a new one.
 */
#include "platform/qt/manual_viewer.h"

#include <QKeySequence>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

namespace ui::qt {

namespace {

// One viewer at a time: a second Help brings it back to the front.
QPointer<QWidget> openViewer;

} // namespace

bool showManualInside(const QString& path, QWidget* parent) {
    if (openViewer != nullptr) {
        openViewer->show();
        openViewer->raise();
        openViewer->activateWindow();
        return true;
    }
    auto* window = new QWidget(parent, Qt::Window);
    auto* document = new QPdfDocument(window);
    if (document->load(path) != QPdfDocument::Error::None || document->pageCount() < 1) {
        // The document goes with its parent window; openViewer is still null, so a later call
        // tries the load again.
        delete window;
        return false;
    }
    // Without this, closing would only hide the window and openViewer would stay set.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("manualViewer"));
    window->setWindowTitle(QStringLiteral("DOSEL manual"));
    window->setAccessibleName(QStringLiteral("DOSEL manual"));
    auto* pages = new QPdfView(window);
    pages->setAccessibleName(QStringLiteral("Manual pages"));
    pages->setDocument(document);
    pages->setPageMode(QPdfView::PageMode::MultiPage);
    pages->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages);
    // Closed as any window of the desktop, and with Escape.
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    QObject::connect(close, &QShortcut::activated, window, &QWidget::close);
    window->resize(720, 900);
    window->show();
    window->activateWindow();
    openViewer = window;
    return true;
}

} // namespace ui::qt
