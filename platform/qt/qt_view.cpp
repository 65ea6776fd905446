#include "platform/qt/qt_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSocketNotifier>

#include "platform/qt/app_icon.h"
#include "platform/qt/control_widgets.h"
#include "platform/qt/dialog_widget.h"
#include "platform/qt/look.h"
#include "platform/qt/main_frame.h"
#include "platform/qt/virtual_keys.h"
#include "platform/qt/widget_handle.h"
#include "platform/ui/operator_input.h"
#include "platform/ui/window_table.h"

namespace ui::qt {

using ui::detail::WindowRecord;
using ui::detail::WindowType;

QtView::QtView() {
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        applyLook(*application);
        QApplication::setWindowIcon(appIcon());
        // The program ends by its quit message, not when Qt sees no window.
        QApplication::setQuitOnLastWindowClosed(false);
        application->installEventFilter(this);
    }
    watchQueue();
}

QtView::~QtView() {
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
    for (auto& [handle, widget] : widgets_)
        if (widget != nullptr && widget->parentWidget() == nullptr) delete widget.data();
}

QWidget* QtView::widgetFor(ui::Handle handle) const {
    const auto it = widgets_.find(handle);
    return it == widgets_.end() ? nullptr : it->second.data();
}

DialogWidget* QtView::dialogFor(ui::Handle window) const { return dynamic_cast<DialogWidget*>(widgetFor(window)); }

void QtView::watchQueue() {
    if (queueNotifier_ != nullptr || ui::detail::wakeFd() < 0) return;
    // Qt serves socket notifiers in nested loops too (message boxes, file
    // dialogs), so other threads' sent messages are handled while a box is up.
    queueNotifier_ = std::make_unique<QSocketNotifier>(ui::detail::wakeFd(), QSocketNotifier::Read);
    connect(queueNotifier_.get(), &QSocketNotifier::activated, this, [] { ui::detail::serveQueue(); });
}

void QtView::windowCreated(ui::Handle window) {
    const WindowRecord* r = ui::detail::find(window);
    if (r == nullptr) return;
    watchQueue();
    if (r->type == WindowType::Main) {
        auto* frame = new MainFrame(*r, frames_);
        widgets_[window] = frame;
        mainWidget_ = frame;
        return;
    }
    if (r->type != WindowType::Dialog) return;
    QWidget* owner = widgetFor(r->parent);
    auto* dialog = new DialogWidget(*r, owner != nullptr ? owner->window() : nullptr, frames_);
    widgets_[window] = dialog;
    for (const auto& [control, widget] : dialog->controls()) widgets_[control] = widget;
    // WM_INITDIALOG may have set the focus before the widgets existed.
    if (QWidget* focused = widgetFor(ui::focus()); focused != nullptr && focused->window() == dialog)
        focused->setFocus(Qt::OtherFocusReason);
    dialog->show();
}

void QtView::windowDestroyed(ui::Handle window) {
    const auto it = widgets_.find(window);
    if (it == widgets_.end()) return;
    const QPointer<QWidget> widget = it->second;
    widgets_.erase(it);
    if (const WindowRecord* r = ui::detail::find(window))
        for (ui::Handle child : r->children) widgets_.erase(child);
    if (widget == nullptr) return;
    widget->hide();
    // Later: the destruction may come from inside one of the widget's own signals.
    widget->deleteLater();
}

void QtView::controlCreated(ui::Handle control) {
    const WindowRecord* r = ui::detail::findControl(control);
    if (r == nullptr) return;
    if (DialogWidget* dialog = dialogFor(r->parent)) widgets_[control] = dialog->addControl(*r);
}

void QtView::controlChanged(ui::Handle control) {
    const WindowRecord* r = ui::detail::find(control);
    QWidget* widget = widgetFor(control);
    if (r == nullptr || widget == nullptr) return;
    if (r->type == WindowType::Control) mirrorControl(*r, widget);
    else widget->setEnabled(r->enabled);
}

void QtView::windowTextChanged(ui::Handle window) {
    const WindowRecord* r = ui::detail::find(window);
    QWidget* widget = widgetFor(window);
    if (r != nullptr && widget != nullptr && r->type != WindowType::Control)
        widget->setWindowTitle(QString::fromStdString(r->text));
}

void QtView::geometryChanged(ui::Handle window) {
    const WindowRecord* r = ui::detail::find(window);
    QWidget* widget = widgetFor(window);
    if (r == nullptr || widget == nullptr) return;
    switch (r->type) {
    case WindowType::Control: placeControl(*r, widget); return;
    case WindowType::Dialog: static_cast<DialogWidget*>(widget)->mirrorWindow(*r); break;
    case WindowType::Main: static_cast<MainFrame*>(widget)->mirrorWindow(*r); break;
    }
    // The layer shows a window through here too (showWindow).
    widget->show();
}

void QtView::focusChanged(ui::Handle control) {
    if (QWidget* widget = widgetFor(control)) widget->setFocus(Qt::OtherFocusReason);
}

void QtView::bringToFront(ui::Handle window) {
    QWidget* widget = widgetFor(window);
    if (widget == nullptr) return;
    widget = widget->window();
    if (widget->isMinimized()) widget->showNormal();
    widget->show();
    widget->raise();
    widget->activateWindow();
}

void QtView::invalidate(ui::Handle window, const ui::Rect* clientPixels) {
    if (DialogWidget* dialog = dialogFor(window)) dialog->invalidate(clientPixels);
}

void QtView::drawRectangle(ui::Handle window, ui::Rect clientPixels, ui::Color fill) {
    if (DialogWidget* dialog = dialogFor(window)) dialog->drawRectangle(clientPixels, fill);
}

void QtView::drawPolyline(ui::Handle window, std::span<const ui::Point> clientPixels, ui::Color color) {
    if (DialogWidget* dialog = dialogFor(window)) dialog->drawPolyline(clientPixels, color);
}

void QtView::drawText(ui::Handle window, ui::Rect clientPixels, std::string_view text, ui::Color color) {
    if (DialogWidget* dialog = dialogFor(window)) dialog->drawText(clientPixels, text, color);
}

bool QtView::saveImage(ui::Handle window, ui::Rect clientPixels, std::string_view path) {
    DialogWidget* dialog = dialogFor(window);
    if (dialog == nullptr) return false;
    // The controls under the painted layer are part of what the operator sees.
    const QRect area(clientPixels.left, clientPixels.top, clientPixels.width(), clientPixels.height());
    const QImage picture = dialog->grab(area).toImage();
    return !picture.isNull() &&
           picture.save(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())), "PNG");
}

int QtView::runMessageLoop() {
    watchQueue();
    // A quit posted before the loop runs would otherwise be lost.
    ui::detail::serveQueue();
    if (quitRequested_) return exitCode_;
    return QApplication::exec();
}

void QtView::quit(int exitCode) {
    quitRequested_ = true;
    exitCode_ = exitCode;
    QCoreApplication::exit(exitCode);
}

bool QtView::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType()) return false;
    if (event->type() == QEvent::KeyPress) return keyPress(static_cast<QWidget*>(watched), event);
    if (event->type() == QEvent::WindowActivate) {
        // The layer's focus follows the window the window manager activated,
        // also one without a control that takes the focus (the Init window).
        const ui::Handle window = handleOf(watched);
        if (ui::detail::find(window) != nullptr && static_cast<QWidget*>(watched)->isWindow())
            ui::input::activated(window);
    }
    if (event->type() == QEvent::FocusIn) {
        // The operator's focus moves (clicks, Tab, activating a window) reach
        // the layer, which raises EN_KILLFOCUS for the edit that lost it.
        const ui::Handle control = handleOf(watched);
        if (ui::detail::findControl(control) != nullptr) ui::input::focusOn(control);
    }
    return false;
}

bool QtView::keyPress(QWidget* receiver, QEvent* event) {
    // Boxes and file dialogs handle their own keys, as in their own message loop.
    const ui::Handle window = handleOf(receiver->window());
    if (window == ui::nullHandle) return false;
    const auto* keyEvent = static_cast<const QKeyEvent*>(event);
    const int key = keyEvent->key();
    // Events are often made at the same stack address: the same object is
    // the same press only when it moves on to a parent of the last receiver.
    const bool propagated = event == lastKeyEvent_ && key == lastKey_ && keyEvent->timestamp() == lastKeyTime_ &&
                            lastKeyReceiver_ != nullptr && receiver != lastKeyReceiver_ &&
                            receiver->isAncestorOf(lastKeyReceiver_);
    if (!propagated) {
        lastKeyEvent_ = event;
        lastKey_ = key;
        lastKeyTime_ = keyEvent->timestamp();
        lastKeyReceiver_ = receiver;
        if (const std::optional<int> virtualKey = virtualKeyFor(key)) ui::input::keyDown(window, *virtualKey);
    }
    // Escape is the layer's IDCANCEL, for the window Qt gave the key to (the
    // active one); Qt must not close anything with it.
    return key == Qt::Key_Escape;
}

} // namespace ui::qt
