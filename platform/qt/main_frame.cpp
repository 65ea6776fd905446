#include "platform/qt/main_frame.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QShortcut>

#include "platform/qt/app_icon.h"
#include "platform/qt/frame_geometry.h"
#include "platform/qt/widget_handle.h"
#include "platform/ui/operator_input.h"

namespace ui::qt {

MainFrame::MainFrame(const ui::detail::WindowRecord& main, SeenFrames& frames)
    : handle_(main.handle), frame_(new FrameWatch(this, main, frames, [this] { rememberGeometry(); })) {
    setHandle(this, handle_);
    setWindowIcon(appIcon());
    // The empty grey frame the windows of the program open over.
    auto* background = new QWidget(this);
    background->setAutoFillBackground(true);
    setCentralWidget(background);
    for (const ui::Menu& menu : main.menus) {
        QMenu* qtMenu = menuBar()->addMenu(QString::fromUtf8(menu.text.data(), static_cast<qsizetype>(menu.text.size())));
        for (const ui::MenuItem& item : menu.items) {
            if (item.text.empty()) {
                qtMenu->addSeparator();
                continue;
            }
            QAction* action =
                qtMenu->addAction(QString::fromUtf8(item.text.data(), static_cast<qsizetype>(item.text.size())));
            if (!item.shortcut.empty()) {
                action->setShortcut(QKeySequence(
                    QString::fromUtf8(item.shortcut.data(), static_cast<qsizetype>(item.shortcut.size()))));
                // The program's windows are separate top-level windows: the
                // shortcut works in whichever of them is active.
                action->setShortcutContext(Qt::ApplicationShortcut);
            }
            const ui::Handle handle = handle_;
            const int command = item.command;
            connect(action, &QAction::triggered, this, [handle, command] {
                ui::sendMessage(handle, ui::WM_COMMAND, ui::makeWParam(static_cast<unsigned>(command), 0), 0);
            });
        }
    }
    // Ctrl+Q closes the main window as its close box does.
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this, [this] { close(); });
    quit->setContext(Qt::ApplicationShortcut);
    mirrorWindow(main);
}

void MainFrame::mirrorWindow(const ui::detail::WindowRecord& main) {
    setWindowTitle(QString::fromStdString(main.text));
    setGeometry(widgetGeometry(main, frame_->frame()));
    setEnabled(main.enabled);
}

void MainFrame::closeEvent(QCloseEvent* event) {
    // The layer sends WM_CLOSE; the procedure destroys the window (or not).
    event->ignore();
    ui::input::closeBox(handle_);
}

void MainFrame::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    if (event->spontaneous()) rememberGeometry();
}

void MainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (event->spontaneous()) rememberGeometry();
}

// The operator moves and sizes the main window; the layer keeps its outer rectangle.
void MainFrame::rememberGeometry() {
    if (ui::detail::find(handle_) != nullptr && isVisible())
        ui::input::moved(handle_, outerRect(geometry(), frame_->frame()));
}

} // namespace ui::qt
