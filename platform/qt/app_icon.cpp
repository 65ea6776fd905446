#include "platform/qt/app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace ui::qt {

namespace {

// Drawn on a 64-unit grid and scaled, so every size shows the same picture.
QPixmap drawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);

    const QColor ink(40, 48, 60);
    // The tube from the pump to the valve.
    p.setPen(QPen(QColor(70, 140, 210), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(26, 40), QPointF(46, 40));
    p.drawLine(QPointF(46, 40), QPointF(46, 14));

    // The pump head with its rotor.
    p.setPen(QPen(ink, 3));
    p.setBrush(QColor(225, 230, 236));
    p.drawEllipse(QPointF(20, 40), 16, 16);
    p.setBrush(ink);
    p.drawEllipse(QPointF(20, 40), 4, 4);
    p.drawLine(QPointF(20, 40), QPointF(20, 28));
    p.drawLine(QPointF(20, 40), QPointF(30, 46));
    p.drawLine(QPointF(20, 40), QPointF(10, 46));

    // The valve: two triangles point to point.
    QPainterPath valve;
    valve.moveTo(36, 4);
    valve.lineTo(56, 24);
    valve.lineTo(56, 4);
    valve.lineTo(36, 24);
    valve.closeSubpath();
    p.setBrush(QColor(230, 120, 40));
    p.setPen(QPen(ink, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(valve);
    return pixmap;
}

} // namespace

QIcon appIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(drawIcon(size));
    return icon;
}

} // namespace ui::qt
