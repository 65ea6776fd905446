#include "platform/qt/dialog_widget.h"

#include <QCloseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QPen>
#include <QPolygon>
#include <QResizeEvent>

#include "platform/qt/control_widgets.h"
#include "platform/qt/frame_geometry.h"
#include "platform/qt/widget_handle.h"
#include "platform/ui/operator_input.h"
#include "platform/ui/view.h"

namespace ui::qt {

// Above the controls, so lamps show over the dialog's background and frames;
// clicks pass through to the controls below.
class PaintLayer : public QWidget {
public:
    explicit PaintLayer(DialogWidget* dialog) : QWidget(dialog), dialog_(dialog) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent* event) override { dialog_->paintLayer(this, event->region()); }

private:
    DialogWidget* dialog_;
};

namespace {

Qt::WindowFlags frameFlags(unsigned styles) {
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    if (styles & ui::style::caption) flags |= Qt::WindowTitleHint;
    if (styles & ui::style::systemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    return flags;
}

QRect toQRect(ui::Rect r) { return QRect(r.left, r.top, r.width(), r.height()); }

} // namespace

DialogWidget::DialogWidget(const ui::detail::WindowRecord& dialog, QWidget* owner, SeenFrames& frames)
    : QDialog(owner, frameFlags(dialog.styles)), handle_(dialog.handle),
      frame_(new FrameWatch(this, dialog, frames, [this] { rememberGeometry(); })) {
    setHandle(this, handle_);
    if (const QMargins frame = frame_->frame(); frame != layerFrame(dialog)) {
        // The layer sized the window for its own frame; the client keeps the
        // template's size and the outer rectangle its place.
        QRect client = widgetGeometry(dialog, layerFrame(dialog));
        client.moveTopLeft(QPoint(dialog.rect.left + frame.left(), dialog.rect.top + frame.top()));
        ui::input::moved(handle_, outerRect(client, frame));
    }
    setModal(false);
    setSizeGripEnabled(false);
    setAccessibleName(QString::fromStdString(dialog.text));
    for (ui::Handle child : dialog.children)
        if (const ui::detail::WindowRecord* c = ui::detail::findControl(child)) addControl(*c);
    layer_ = new PaintLayer(this);
    mirrorWindow(dialog);
    layer_->raise();
}

QWidget* DialogWidget::addControl(const ui::detail::WindowRecord& control) {
    QWidget* widget = createControlWidget(control, this);
    controls_.emplace_back(control.handle, widget);
    if (layer_ != nullptr) {
        widget->show();
        layer_->raise();
    }
    return widget;
}

void DialogWidget::mirrorWindow(const ui::detail::WindowRecord& dialog) {
    setWindowTitle(QString::fromStdString(dialog.text));
    const QRect geometry = widgetGeometry(dialog, frame_->frame());
    // No sizing border: the operator cannot resize a dialog, the program can.
    setFixedSize(geometry.size());
    setGeometry(geometry);
    fitBacking();
    setEnabled(dialog.enabled);
}

// Sized at once, not at the first resize event (which a hidden widget gets
// only when shown): WM_PAINT may draw before that.
void DialogWidget::fitBacking() {
    if (backing_.size() != size()) {
        QImage grown(size(), QImage::Format_ARGB32_Premultiplied);
        grown.fill(Qt::transparent);
        if (!backing_.isNull()) {
            QPainter painter(&grown);
            painter.drawImage(0, 0, backing_);
        }
        backing_ = grown;
    }
    layer_->setGeometry(rect());
}

void DialogWidget::invalidate(const ui::Rect* clientPixels) {
    paintPending_ = true;
    if (clientPixels != nullptr) layer_->update(toQRect(*clientPixels));
    else layer_->update();
}

template <class Draw>
void DialogWidget::onBacking(Draw draw) {
    if (backingPainter_ != nullptr) {
        draw(*backingPainter_);
        return;
    }
    QPainter painter(&backing_);
    draw(painter);
}

const QStaticText& DialogWidget::laidOut(std::string_view text) {
    for (const LaidOutText& known : texts_)
        if (known.utf8 == text) return known.text;
    // Bounded: the labels whose numbers change push the oldest out.
    constexpr std::size_t kept = 64;
    if (texts_.size() >= kept) texts_.erase(texts_.begin());
    QStaticText laid(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    laid.setTextFormat(Qt::PlainText);
    laid.prepare(QTransform(), font());
    texts_.push_back({std::string(text), laid});
    return texts_.back().text;
}

void DialogWidget::drawRectangle(ui::Rect clientPixels, ui::Color fill) {
    const QRect outline = toQRect(clientPixels);
    if (outline.isEmpty() || backing_.isNull()) return;
    onBacking([&](QPainter& painter) {
        painter.fillRect(outline, Qt::black);
        painter.fillRect(outline.adjusted(1, 1, -1, -1), QColor(fill.r, fill.g, fill.b));
    });
    if (painting_) drawnWhilePainting_ += outline;
    else layer_->update(outline);
}

void DialogWidget::drawPolyline(std::span<const ui::Point> clientPixels, ui::Color color) {
    if (clientPixels.size() < 2 || backing_.isNull()) return;
    // Kept between pictures, so a picture of the same length allocates nothing.
    line_.resize(static_cast<qsizetype>(clientPixels.size()));
    for (std::size_t i = 0; i < clientPixels.size(); ++i)
        line_[static_cast<qsizetype>(i)] = QPoint(clientPixels[i].x, clientPixels[i].y);
    onBacking([&](QPainter& painter) {
        painter.setPen(QPen(QColor(color.r, color.g, color.b), 1));
        painter.drawPolyline(line_);
    });
    const QRect bounds = line_.boundingRect().adjusted(-1, -1, 1, 1);
    if (painting_) drawnWhilePainting_ += bounds;
    else layer_->update(bounds);
}

void DialogWidget::drawText(ui::Rect clientPixels, std::string_view text, ui::Color color) {
    const QRect box = toQRect(clientPixels);
    if (box.isEmpty() || backing_.isNull()) return;
    const QStaticText& laid = laidOut(text);
    onBacking([&](QPainter& painter) {
        painter.save();
        painter.setFont(font());
        painter.setPen(QColor(color.r, color.g, color.b));
        painter.setClipRect(box);
        painter.drawStaticText(box.topLeft(), laid);
        painter.restore();
    });
    if (painting_) drawnWhilePainting_ += box;
    else layer_->update(box);
}

void DialogWidget::paintLayer(QWidget* layer, const QRegion& region) {
    // Controls repainting below the layer repaint it too; only a request of
    // the program's makes a WM_PAINT, the rest shows the backing image.
    if (paintPending_) {
        paintPending_ = false;
        painting_ = true;
        drawnWhilePainting_ = QRegion();
        if (backing_.isNull()) {
            ui::detail::paint(handle_);
        } else {
            QPainter painter(&backing_);
            backingPainter_ = &painter;
            ui::detail::paint(handle_);
            backingPainter_ = nullptr;
        }
        painting_ = false;
        const QRegion outside = drawnWhilePainting_.subtracted(region);
        if (!outside.isEmpty()) layer->update(outside);
    }
    QPainter painter(layer);
    painter.setClipRegion(region);
    painter.drawImage(0, 0, backing_);
}

void DialogWidget::closeEvent(QCloseEvent* event) {
    // The window stays until its procedure destroys it.
    event->ignore();
    ui::input::closeBox(handle_);
}

void DialogWidget::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    if (event->spontaneous()) rememberGeometry();
}

void DialogWidget::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (layer_ != nullptr) fitBacking();
    if (event->spontaneous()) rememberGeometry();
}

// The layer has no input for a window the window manager moved; without this
// a later moveWindow that keeps the position would put the dialog back.
void DialogWidget::rememberGeometry() {
    if (ui::detail::find(handle_) != nullptr && isVisible())
        ui::input::moved(handle_, outerRect(geometry(), frame_->frame()));
}

} // namespace ui::qt
