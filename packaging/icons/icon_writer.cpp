// SPDX-License-Identifier: GPL-3.0-or-later
// Writes one drawing at several sizes and as SVG.
#include "icon_writer.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgGenerator>
#include <cstdio>
#include <cstring>

namespace icons {
namespace {

// The drawing always works in canvas units; the painter's scale fits it to the image, so one
// drawing serves every size.
bool writePng(Drawing draw, int size, const QString& file) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, so without this fill the area outside the drawing
  // would show garbage.
  image.fill(Qt::transparent);
  {
    // The inner block destroys the painter, which ends painting before the image is saved.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // For size 64 the factor is 64 / 256 = 0.25, so canvas point 128 lands on pixel 32.
    p.scale(static_cast<qreal>(size) / kCanvas, static_cast<qreal>(size) / kCanvas);
    draw(p);
  }
  return image.save(file, "PNG");
}

bool writeSvg(Drawing draw, const QString& file, const QString& title) {
  QSvgGenerator svg;
  svg.setFileName(file);
  svg.setSize(QSize(kCanvas, kCanvas));
  svg.setViewBox(QRect(0, 0, kCanvas, kCanvas));
  svg.setTitle(title);
  QPainter p;
  // An explicit begin and end, unlike the painter's constructor and destructor, report failure to
  // the caller.
  if (!p.begin(&svg)) return false;
  p.setRenderHint(QPainter::Antialiasing);
  draw(p);
  return p.end();
}

}  // namespace

int run(int argc, char** argv, Drawing draw) {
  if (argc == 2 && argv[1][0] != '-') {
    if (writePng(draw, kCanvas, QString::fromLocal8Bit(argv[1]))) return 0;
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  if (argc != 4 || std::strcmp(argv[1], "--hicolor") != 0) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n       %s --hicolor FOLDER NAME\n", argv[0],
                 argv[0]);
    return 2;
  }
  QString theme = QString::fromLocal8Bit(argv[2]) + "/hicolor";
  QString name = QString::fromLocal8Bit(argv[3]);
  QString scalable = theme + "/scalable/apps";
  if (!QDir().mkpath(scalable) || !writeSvg(draw, scalable + "/" + name + ".svg", name)) {
    std::fprintf(stderr, "%s: cannot write the SVG icon in %s\n", argv[0], qPrintable(scalable));
    return 1;
  }
  // The first failure ends the run with status 1; files already written stay in place.
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    QString folder = QString("%1/%2x%2/apps").arg(theme).arg(size);
    if (!QDir().mkpath(folder) || !writePng(draw, size, folder + "/" + name + ".png")) {
      std::fprintf(stderr, "%s: cannot write the %d-pixel icon in %s\n", argv[0], size,
                   qPrintable(folder));
      return 1;
    }
  }
  return 0;
}

}  // namespace icons
