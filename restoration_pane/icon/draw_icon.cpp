// SPDX-License-Identifier: GPL-3.0-or-later
// Draws Lethewin's icon, a window crossed out on a green tile, as a PNG file (run by the build;
// the same picture every time).
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QString>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  constexpr int kSize = 256;
  QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient tile(0, 0, 0, kSize);
  tile.setColorAt(0, QColor(76, 160, 120));
  tile.setColorAt(1, QColor(30, 96, 70));
  p.setPen(Qt::NoPen);
  p.setBrush(tile);
  p.drawRoundedRect(QRectF(8, 8, kSize - 16, kSize - 16), 44, 44);
  // A window: frame, title bar, pane.
  p.setBrush(QColor(245, 245, 240));
  p.setPen(QPen(QColor(40, 50, 45), 6));
  p.drawRoundedRect(QRectF(48, 64, 160, 128), 10, 10);
  p.setBrush(QColor(180, 196, 188));
  p.drawRect(QRectF(48, 64, 160, 28));
  // Crossed out.
  p.setPen(QPen(QColor(200, 44, 40), 18, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(60, 200), QPointF(196, 56));
  p.end();
  return image.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
