// A dialog of the layer on screen: a modeless QDialog owned by the main
// window, its controls at their template geometry and, on top of them, the
// layer that shows what WM_PAINT drew into the dialog's backing image.
#pragma once

#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <QDialog>
#include <QImage>
#include <QPolygon>
#include <QRegion>
#include <QStaticText>
#include <string>

#include "platform/ui/window_table.h"

namespace ui::qt {

class FrameWatch;
class PaintLayer;
class SeenFrames;

class DialogWidget : public QDialog {
public:
    DialogWidget(const ui::detail::WindowRecord& dialog, QWidget* owner, SeenFrames& frames);

    // The controls made so far, in template order.
    const std::vector<std::pair<ui::Handle, QWidget*>>& controls() const { return controls_; }
    QWidget* addControl(const ui::detail::WindowRecord& control);

    // Shows the layer's caption, geometry and enabled state.
    void mirrorWindow(const ui::detail::WindowRecord& dialog);

    void invalidate(const ui::Rect* clientPixels);
    void drawRectangle(ui::Rect clientPixels, ui::Color fill);
    void drawPolyline(std::span<const ui::Point> clientPixels, ui::Color color);
    void drawText(ui::Rect clientPixels, std::string_view text, ui::Color color);
    const QImage& backing() const { return backing_; }

    // Called by the paint layer: WM_PAINT when asked for, then the picture.
    void paintLayer(QWidget* layer, const QRegion& region);

    // The close box is the layer's IDCANCEL; Qt must not hide the dialog.
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitBacking();
    void rememberGeometry();
    // Runs `draw` with the painter of the WM_PAINT under way, else with one of its own.
    template <class Draw>
    void onBacking(Draw draw);
    // The laid-out text, from the cache of the texts drawn lately.
    const QStaticText& laidOut(std::string_view text);

    ui::Handle handle_;
    FrameWatch* frame_;
    std::vector<std::pair<ui::Handle, QWidget*>> controls_;
    PaintLayer* layer_ = nullptr;
    QImage backing_;
    // A window is painted when it is first shown.
    bool paintPending_ = true;
    bool painting_ = false;
    QRegion drawnWhilePainting_;
    // While a WM_PAINT draws: one painter for all it draws.
    QPainter* backingPainter_ = nullptr;
    // A repaint draws mostly what it drew before (titles, axis labels): laid
    // out once, not on every picture.
    struct LaidOutText {
        std::string utf8;
        QStaticText text;
    };
    std::vector<LaidOutText> texts_;
    QPolygon line_;
};

} // namespace ui::qt
