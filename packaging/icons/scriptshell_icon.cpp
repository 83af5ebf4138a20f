// SPDX-License-Identifier: GPL-3.0-or-later
// Draws Scriptshell's icon, a note sheet with script braces on an orange tile, for its bundle and
// the desktop.
#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "icon_writer.h"

namespace {

void draw(QPainter& p) {
  QLinearGradient tile(0, 0, 0, icons::kCanvas);
  tile.setColorAt(0, QColor(240, 158, 64));
  tile.setColorAt(1, QColor(184, 92, 24));
  p.setPen(Qt::NoPen);
  p.setBrush(tile);
  p.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);
  // The sheet, with its corner folded.
  QPainterPath sheet;
  sheet.moveTo(60, 40);
  sheet.lineTo(164, 40);
  sheet.lineTo(200, 76);
  sheet.lineTo(200, 216);
  sheet.lineTo(60, 216);
  sheet.closeSubpath();
  p.setPen(QPen(QColor(92, 52, 16), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(QColor(255, 250, 236));
  p.drawPath(sheet);
  p.setBrush(QColor(228, 214, 186));
  p.drawPolygon(QPolygonF({QPointF(164, 40), QPointF(164, 76), QPointF(200, 76)}));
  // Braces drawn as paths, so that the picture needs no font.
  p.setPen(QPen(QColor(40, 92, 168), 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  QPainterPath left;
  left.moveTo(112, 100);
  left.cubicTo(94, 100, 104, 134, 88, 140);
  left.cubicTo(104, 146, 94, 180, 112, 180);
  p.drawPath(left);
  QPainterPath right;
  right.moveTo(148, 100);
  right.cubicTo(166, 100, 156, 134, 172, 140);
  right.cubicTo(156, 146, 166, 180, 148, 180);
  p.drawPath(right);
  // A line of notes between them.
  p.setPen(QPen(QColor(120, 110, 96), 6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(120, 140), QPointF(140, 140));
}

}  // namespace

int main(int argc, char** argv) { return icons::run(argc, argv, draw); }
