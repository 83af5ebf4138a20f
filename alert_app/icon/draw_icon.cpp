// SPDX-License-Identifier: GPL-3.0-or-later
// Draws Quillbell's icon, a bell with a quill on a blue tile, for the bundle and the desktop
// (run by the build; the same picture every time).
#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "icon_writer.h"

namespace {

constexpr int kSize = icons::kCanvas;

void drawTile(QPainter& p) {
  QLinearGradient sky(0, 0, 0, kSize);
  sky.setColorAt(0, QColor(74, 118, 196));
  sky.setColorAt(1, QColor(36, 62, 122));
  p.setPen(Qt::NoPen);
  p.setBrush(sky);
  p.drawRoundedRect(QRectF(8, 8, kSize - 16, kSize - 16), 44, 44);
}

void drawBell(QPainter& p) {
  QPainterPath bell;
  bell.moveTo(128, 46);
  bell.cubicTo(84, 46, 74, 90, 74, 124);
  bell.cubicTo(74, 156, 66, 170, 48, 184);
  bell.lineTo(208, 184);
  bell.cubicTo(190, 170, 182, 156, 182, 124);
  bell.cubicTo(182, 90, 172, 46, 128, 46);
  bell.closeSubpath();
  QLinearGradient gold(74, 0, 182, 0);
  gold.setColorAt(0, QColor(255, 214, 102));
  gold.setColorAt(0.45, QColor(252, 232, 160));
  gold.setColorAt(1, QColor(214, 156, 40));
  p.setPen(QPen(QColor(120, 82, 12), 4));
  p.setBrush(gold);
  p.drawPath(bell);
  // The lip of the bell and the knob on top.
  p.drawRoundedRect(QRectF(40, 180, 176, 16), 8, 8);
  p.drawEllipse(QPointF(128, 40), 10, 10);
  // The clapper.
  QRadialGradient clapper(QPointF(124, 206), 16);
  clapper.setColorAt(0, QColor(255, 236, 170));
  clapper.setColorAt(1, QColor(190, 132, 30));
  p.setBrush(clapper);
  p.drawEllipse(QPointF(128, 210), 14, 14);
}

void drawQuill(QPainter& p) {
  p.save();
  p.translate(150, 150);
  p.rotate(-38);
  QPainterPath vane;
  vane.moveTo(0, 96);
  vane.cubicTo(-30, 40, -26, -50, 8, -112);
  vane.cubicTo(30, -50, 28, 40, 0, 96);
  vane.closeSubpath();
  QLinearGradient white(-26, 0, 30, 0);
  white.setColorAt(0, QColor(255, 255, 255));
  white.setColorAt(1, QColor(206, 216, 236));
  p.setPen(QPen(QColor(60, 72, 104), 3));
  p.setBrush(white);
  p.drawPath(vane);
  // The shaft, running on past the vane into the nib.
  p.setPen(QPen(QColor(60, 72, 104), 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(6, -100), QPointF(0, 118));
  // A few barbs.
  p.setPen(QPen(QColor(150, 162, 190), 2, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i < 5; ++i) {
    qreal y = -70 + i * 30;
    p.drawLine(QPointF(4 - i * 0.3, y), QPointF(-16, y + 18));
    p.drawLine(QPointF(4 - i * 0.3, y + 8), QPointF(20, y + 24));
  }
  p.restore();
}

void draw(QPainter& p) {
  drawTile(p);
  drawBell(p);
  drawQuill(p);
}

}  // namespace

int main(int argc, char** argv) { return icons::run(argc, argv, draw); }
