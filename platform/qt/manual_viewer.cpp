/*
 * Loads a PDF and shows it in one top-level window, with a search row above and the outline beside
 * the pages. showManualInside loads the document first, then hands it and the page view to
 * contentsPane and searchRow. Both connect their signals so that a chosen section or search hit
 * moves the view through its page navigator. The window owns the document, the models and the
 * widgets, so closing it frees them all, and the next call builds a new one.
 */
#include "platform/qt/manual_viewer.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPdfBookmarkModel>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfSearchModel>
#include <QPdfView>
#include <QPointer>
#include <QShortcut>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

namespace ui::qt {

namespace {

// One viewer at a time: a second Help brings it back to the front.
QPointer<QWidget> openViewer;

// The sections from the PDF's outline beside the pages; a click goes to one.
QTreeView* contentsPane(QPdfDocument* document, QPdfView* pages, QWidget* window) {
    auto* bookmarks = new QPdfBookmarkModel(window);
    bookmarks->setDocument(document);
    auto* tree = new QTreeView(window);
    tree->setObjectName(QStringLiteral("manualSections"));
    tree->setAccessibleName(QStringLiteral("Sections"));
    tree->setHeaderHidden(true);
    tree->setModel(bookmarks);
    QObject::connect(tree, &QTreeView::activated, pages, [pages](const QModelIndex& index) {
        const int page = index.data(static_cast<int>(QPdfBookmarkModel::Role::Page)).toInt();
        // The empty position means no particular spot on the page; passing the current zoom back
        // keeps the jump from changing it.
        pages->pageNavigator()->jump(page, {}, pages->pageNavigator()->currentZoom());
    });
    QObject::connect(tree, &QTreeView::clicked, tree, &QTreeView::activated);
    return tree;
}

// Find: Enter goes to the next place the text stands, Shift+Enter to the one
// before; the line beside it says which of how many.
QWidget* searchRow(QPdfDocument* document, QPdfView* pages, QWidget* window) {
    auto* search = new QPdfSearchModel(window);
    search->setDocument(document);
    auto* row = new QWidget(window);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* field = new QLineEdit(row);
    field->setObjectName(QStringLiteral("manualFind"));
    field->setAccessibleName(QStringLiteral("Find in the manual"));
    field->setPlaceholderText(QStringLiteral("Find (Ctrl+F)"));
    field->setClearButtonEnabled(true);
    auto* found = new QLabel(row);
    found->setObjectName(QStringLiteral("manualFound"));
    layout->addWidget(field, 1);
    layout->addWidget(found);
    // Index of the hit on show, -1 while there is none. It is shared because each connection below
    // holds its own copy of the lambdas, and all must see the same position.
    auto current = std::make_shared<int>(-1);
    const auto say = [search, found, field, current] {
        const int count = search->rowCount({});
        if (field->text().isEmpty())
            found->clear();
        else if (count == 0)
            found->setText(QStringLiteral("not found"));
        else
            found->setText(QStringLiteral("%1 of %2").arg(*current + 1).arg(count));
    };
    // Steps round the ends: with 5 hits, -1 from index 0 gives (-1 + 5) % 5 = 4, the last one.
    // Count is added because % keeps the minus sign. The first step from -1 lands on 0. The early
    // return also keeps % from dividing by zero.
    const auto go = [search, pages, current, say](int step) {
        const int count = search->rowCount({});
        if (count == 0) return;
        *current = ((*current + step) % count + count) % count;
        pages->pageNavigator()->jump(search->resultAtIndex(*current));
        say();
    };
    QObject::connect(field, &QLineEdit::textChanged, search,
                     [search, current, say](const QString& text) {
                         *current = -1;
                         // The position is cleared before this call, so a signal the model sends
                         // for the new text never meets the old index.
                         search->setSearchString(text);
                         say();
                     });
    // Results come page by page while the document is searched.
    QObject::connect(search, &QAbstractItemModel::rowsInserted, found, [search, current, go, say] {
        // Only the first hit moves the pages; later ones just raise the total, say from "1 of 3"
        // to "1 of 7", and leave the reader in place.
        if (*current < 0 && search->rowCount({}) > 0)
            go(1);
        else
            say();
    });
    QObject::connect(search, &QAbstractItemModel::modelReset, found, say);
    QObject::connect(field, &QLineEdit::returnPressed, field, [go] { go(1); });
    // Limited to the field itself, so the keys do nothing while the pages or the sections have the
    // focus.
    auto* back = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Return), field, nullptr, nullptr,
                               Qt::WidgetShortcut);
    QObject::connect(back, &QShortcut::activated, field, [go] { go(-1); });
    auto* find = new QShortcut(QKeySequence::Find, window);
    QObject::connect(find, &QShortcut::activated, field, [field] {
        field->setFocus();
        // With the old text selected, typing replaces it.
        field->selectAll();
    });
    return row;
}

} // namespace

bool showManualInside(const QString& path, QWidget* parent) {
    // The pointer turns null by itself when the window is deleted. While a viewer is open, path is
    // not looked at.
    if (openViewer != nullptr) {
        openViewer->show();
        openViewer->raise();
        openViewer->activateWindow();
        return true;
    }
    // Qt::Window makes it a top-level window although it has a parent, which still owns it.
    auto* window = new QWidget(parent, Qt::Window);
    auto* document = new QPdfDocument(window);
    if (document->load(path) != QPdfDocument::Error::None || document->pageCount() < 1) {
        // Takes the document with it; openViewer is not set yet, so a later call tries afresh.
        delete window;
        return false;
    }
    // Without this, closing would only hide the window and keep the document loaded.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("manualViewer"));
    window->setWindowTitle(QStringLiteral("DOSEL manual"));
    window->setAccessibleName(QStringLiteral("DOSEL manual"));
    auto* pages = new QPdfView(window);
    pages->setAccessibleName(QStringLiteral("Manual pages"));
    pages->setDocument(document);
    pages->setPageMode(QPdfView::PageMode::MultiPage);
    pages->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    auto* split = new QSplitter(window);
    split->addWidget(contentsPane(document, pages, window));
    split->addWidget(pages);
    // Extra width goes to the pages (index 1); the sections keep theirs.
    split->setStretchFactor(1, 1);
    split->setSizes({200, 720});
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(searchRow(document, pages, window));
    layout->addWidget(split, 1);
    // Closed as any window of the desktop, and with Escape.
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    // Goes through close(), so the window is deleted here too.
    QObject::connect(close, &QShortcut::activated, window, &QWidget::close);
    window->resize(920, 900);
    window->show();
    window->activateWindow();
    openViewer = window;
    return true;
}

} // namespace ui::qt
