// The main window on screen: a QMainWindow with the layer's menus.
#pragma once

#include <QMainWindow>

#include "platform/ui/window_table.h"

namespace ui::qt {

class MainFrame : public QMainWindow {
public:
    explicit MainFrame(const ui::detail::WindowRecord& main);

    // Shows the layer's title, geometry and enabled state.
    void mirrorWindow(const ui::detail::WindowRecord& main);

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rememberGeometry();

    ui::Handle handle_;
};

} // namespace ui::qt
