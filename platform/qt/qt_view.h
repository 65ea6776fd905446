// The Qt 6 Widgets view of the window layer: the real GUI. Every window of
// the layer is a widget here; the view mirrors the layer's state and turns
// the operator's input into ui::input calls. Make it after QApplication and
// ui::initialise(), then ui::setView(&view).
#pragma once

#include <memory>
#include <unordered_map>

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "platform/qt/cursor_blink.h"
#include "platform/qt/frame_geometry.h"
#include "platform/ui/view.h"

class QSocketNotifier;

namespace ui::qt {

class DialogWidget;

class QtView : public QObject, public ui::View {
public:
    QtView();
    ~QtView() override;
    QtView(const QtView&) = delete;
    QtView& operator=(const QtView&) = delete;

    // The widget showing a window or control; nullptr when there is none.
    QWidget* widgetFor(ui::Handle handle) const;

    void windowCreated(ui::Handle window) override;
    void windowDestroyed(ui::Handle window) override;
    void controlCreated(ui::Handle control) override;
    void controlChanged(ui::Handle control) override;
    void windowTextChanged(ui::Handle window) override;
    void geometryChanged(ui::Handle window) override;
    void focusChanged(ui::Handle control) override;
    void bringToFront(ui::Handle window) override;

    void invalidate(ui::Handle window, const ui::Rect* clientPixels) override;
    void drawRectangle(ui::Handle window, ui::Rect clientPixels, ui::Color fill) override;
    void drawPolyline(ui::Handle window, std::span<const ui::Point> clientPixels, ui::Color color) override;
    void drawText(ui::Handle window, ui::Rect clientPixels, std::string_view text, ui::Color color) override;
    bool saveImage(ui::Handle window, ui::Rect clientPixels, std::string_view path) override;

    int showMessageBox(ui::Handle owner, std::string_view text, std::string_view caption,
                       ui::BoxButtons buttons) override;
    ui::FileDialogResult showFileDialog(ui::Handle owner, std::string_view filter, bool save,
                                        std::string_view startPath) override;
    void openDocument(std::string_view path, ui::DocumentFailed failed) override;
    void setClipboardText(std::string_view text) override;
    ui::Rect workArea() override;

    int runMessageLoop() override;
    void quit(int exitCode) override;

protected:
    // Key presses and focus changes in the program's windows, application-wide.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchQueue();
    DialogWidget* dialogFor(ui::Handle window) const;
    // The widget a box or file dialog belongs to: the owner's window, else the main window.
    QWidget* ownerWidget(ui::Handle owner) const;
    bool keyPress(QWidget* receiver, QEvent* event);

    std::unordered_map<ui::Handle, QPointer<QWidget>> widgets_;
    SeenFrames frames_;
    QPointer<QWidget> mainWidget_;
    std::unique_ptr<QSocketNotifier> queueNotifier_;
    CursorBlinkRest cursorBlink_;
    // A key press travels up to the parents that ignore it; it counts once.
    const QEvent* lastKeyEvent_ = nullptr;
    int lastKey_ = 0;
    quint64 lastKeyTime_ = 0;
    QPointer<QWidget> lastKeyReceiver_;
    bool quitRequested_ = false;
    int exitCode_ = 0;
};

} // namespace ui::qt
