// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the settings host's icon, a gear on a grey tile, for its bundle and the desktop.
#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <numbers>

#include "icon_writer.h"

namespace {

void draw(QPainter& p) {
  QLinearGradient tile(0, 0, 0, icons::kCanvas);
  tile.setColorAt(0, QColor(150, 156, 166));
  tile.setColorAt(1, QColor(82, 88, 100));
  p.setPen(Qt::NoPen);
  p.setBrush(tile);
  p.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);
  // Twelve teeth around a wheel with a hole.
  QPainterPath gear;
  constexpr int kTeeth = 12;
  constexpr double kOuter = 96, kInner = 76, kCentre = 128;
  // Each tooth takes four of the 48 points, 7.5 degrees apart: points 1 and 2 lie on the outer
  // radius, 0 and 3 on the inner. Point 0 is therefore (204, 128), and point 1 is already out at
  // radius 96.
  for (int i = 0; i < kTeeth * 4; ++i) {
    double angle = 2 * std::numbers::pi * i / (kTeeth * 4);
    double radius = (i % 4 == 1 || i % 4 == 2) ? kOuter : kInner;
    QPointF point(kCentre + radius * std::cos(angle), kCentre + radius * std::sin(angle));
    if (i == 0) {
      gear.moveTo(point);
    } else {
      gear.lineTo(point);
    }
  }
  gear.closeSubpath();
  gear.addEllipse(QPointF(kCentre, kCentre), 30, 30);
  // The hole lies inside both the outline and the ellipse, an even count, so it stays unfilled and
  // the tile shows through.
  gear.setFillRule(Qt::OddEvenFill);
  QRadialGradient metal(QPointF(110, 104), 120);
  metal.setColorAt(0, QColor(246, 248, 250));
  metal.setColorAt(1, QColor(176, 182, 192));
  // This pen replaces the tile's NoPen and outlines both the teeth and the hole.
  p.setPen(QPen(QColor(44, 48, 56), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(metal);
  p.drawPath(gear);
}

}  // namespace

int main(int argc, char** argv) { return icons::run(argc, argv, draw); }
