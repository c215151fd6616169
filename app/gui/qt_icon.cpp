/*
 * Paints the icon in a fixed 64 by 64 coordinate space and scales it to the size asked for, so one
 * set of coordinates serves every entry of kIconSizes.
 */
#include "app/gui/qt_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace kr::gui {

// A dark tile with a speed dial, its needle and a red warning dot: a speed-camera warner.
QImage paintIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // At size 16 the factor is 0.25, and the 60 unit tile becomes 15 pixels wide.
  p.scale(size / 64.0, size / 64.0);
  QPainterPath tile;
  tile.addRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
  p.fillPath(tile, QColor(0x1F, 0x3A, 0x5F));
  QPen dial(QColor(0xE8, 0xF0, 0xF8), 5, Qt::SolidLine, Qt::RoundCap);
  p.setPen(dial);
  // Angles count in sixteenths of a degree, anticlockwise from three o'clock: from 200 degrees,
  // 220 clockwise to -20, leaving the bottom open.
  p.drawArc(QRectF(12, 14, 40, 40), 200 * 16, -220 * 16);
  p.setPen(QPen(QColor(0xFF, 0xC1, 0x07), 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(32, 34), QPointF(44, 22));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xE5, 0x39, 0x35));
  p.drawEllipse(QPointF(32, 46), 6, 6);
  p.end();
  return image;
}

QIcon programIcon() {
  QIcon icon;
  for (int size : kIconSizes) icon.addPixmap(QPixmap::fromImage(paintIcon(size)));
  return icon;
}

}  // namespace kr::gui
