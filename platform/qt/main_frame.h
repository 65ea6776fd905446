// The main window on screen: a QMainWindow with the layer's menus.
#pragma once

#include <QMainWindow>

#include "platform/ui/window_table.h"

namespace ui::qt {

class FrameWatch;
class SeenFrames;

class MainFrame : public QMainWindow {
public:
    MainFrame(const ui::detail::WindowRecord& main, SeenFrames& frames);

    // Shows the layer's title, geometry and enabled state.
    void mirrorWindow(const ui::detail::WindowRecord& main);

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rememberGeometry();

    ui::Handle handle_;
    FrameWatch* frame_;
};

} // namespace ui::qt
