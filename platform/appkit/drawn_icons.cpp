// SPDX-License-Identifier: GPL-3.0-or-later
// The generic icons, drawn in code.
#include "appkit/drawn_icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace drawn_icons {

namespace {

// Draws the generic icons itself, so that they exist without an icon theme or image files and
// scale to any size.
class GenericIconEngine final : public QIconEngine {
 public:
  explicit GenericIconEngine(Kind kind) : kind_(kind) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QRectF r = QRectF(rect).adjusted(rect.width() * 0.1, rect.height() * 0.06, -rect.width() * 0.1,
                                     -rect.height() * 0.06);
    QColor ink = mode == QIcon::Disabled ? QColor(150, 150, 150) : QColor(70, 80, 95);
    painter->setPen(QPen(ink, std::max(1.0, rect.width() / 32.0)));
    if (kind_ == Kind::folder) {
      // A folder with its tab.
      QRectF body = r.adjusted(0, r.height() * 0.22, 0, -r.height() * 0.1);
      QPainterPath folder;
      folder.moveTo(body.left(), body.top());
      folder.lineTo(body.left(), r.top() + r.height() * 0.12);
      folder.lineTo(body.left() + body.width() * 0.4, r.top() + r.height() * 0.12);
      folder.lineTo(body.left() + body.width() * 0.5, body.top());
      folder.closeSubpath();
      painter->setBrush(QColor(120, 160, 215));
      painter->drawPath(folder);
      painter->drawRoundedRect(body, body.width() * 0.06, body.width() * 0.06);
    } else if (kind_ == Kind::file) {
      // A sheet with a folded corner.
      qreal fold = r.width() * 0.3;
      QPainterPath sheet;
      sheet.moveTo(r.topLeft());
      sheet.lineTo(r.right() - fold, r.top());
      sheet.lineTo(r.right(), r.top() + fold);
      sheet.lineTo(r.bottomRight());
      sheet.lineTo(r.bottomLeft());
      sheet.closeSubpath();
      painter->setBrush(QColor(250, 250, 250));
      painter->drawPath(sheet);
      painter->drawLine(QPointF(r.right() - fold, r.top()),
                        QPointF(r.right() - fold, r.top() + fold));
      painter->drawLine(QPointF(r.right() - fold, r.top() + fold),
                        QPointF(r.right(), r.top() + fold));
    } else {
      // A window in a rounded tile.
      QRectF tile = r.adjusted(0, r.height() * 0.08, 0, -r.height() * 0.08);
      painter->setBrush(QColor(90, 130, 200));
      painter->drawRoundedRect(tile, tile.width() * 0.18, tile.width() * 0.18);
      QRectF window = tile.adjusted(tile.width() * 0.2, tile.height() * 0.22, -tile.width() * 0.2,
                                    -tile.height() * 0.22);
      painter->setBrush(QColor(245, 245, 245));
      painter->drawRect(window);
      painter->setBrush(ink);
      painter->drawRect(QRectF(window.topLeft(), QSizeF(window.width(), window.height() * 0.2)));
    }
    painter->restore();
  }
  QIconEngine* clone() const override { return new GenericIconEngine(kind_); }
  QString key() const override { return QStringLiteral("deskcraft-generic"); }

 private:
  Kind kind_;
};

}  // namespace

QIcon icon(Kind kind) { return QIcon(new GenericIconEngine(kind)); }

}  // namespace drawn_icons
