// The workspace's icons for files, bundles and installed applications, and application lookup by
// bundle identifier. Every image comes through icon_files.h: regular files only.
#include <sys/stat.h>

#include <QDir>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

#include "appkit/icon_files.h"
#include "appkit/workspace.h"
#include "foundation/bundle.h"
#include "foundation/desktop_entries.h"
#include "foundation/ustring.h"

namespace {

enum class Generic { application, file };

// Draws the generic icons itself, so that they exist without an icon theme or image files and
// scale to any size.
class GenericIconEngine final : public QIconEngine {
 public:
  explicit GenericIconEngine(Generic kind) : kind_(kind) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QRectF r = QRectF(rect).adjusted(rect.width() * 0.1, rect.height() * 0.06, -rect.width() * 0.1,
                                     -rect.height() * 0.06);
    QColor ink = mode == QIcon::Disabled ? QColor(150, 150, 150) : QColor(70, 80, 95);
    painter->setPen(QPen(ink, std::max(1.0, rect.width() / 32.0)));
    if (kind_ == Generic::file) {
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
  Generic kind_;
};

NSImageRef genericImage(Generic kind) {
  bool app = kind == Generic::application;
  QIcon drawn(new GenericIconEngine(kind));
  auto files = iconfiles::themeFiles(app ? QStringLiteral("application-x-executable")
                                         : QStringLiteral("text-x-generic"));
  QIcon icon = files.empty() ? drawn : iconfiles::iconFromFiles(std::move(files), drawn);
  return std::make_shared<const NSImage>(icon,
                                         app ? u"GenericApplicationIcon" : u"GenericDocumentIcon");
}

bool isBundle(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::stat((path + "/Contents/Info.plist").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An icon of the one image file, when it is a regular file holding an image.
QIcon iconOfFile(const QString& path) {
  if (!iconfiles::readImage(path)) return QIcon();
  return iconfiles::iconFromFiles({iconfiles::File{path, 0, false}}, QIcon());
}

// The image file that a bundle names as its icon, when it has one that can be read.
std::string bundleIconFile(const NSBundle& bundle, QIcon* icon) {
  auto name = cf::as<CFString>(bundle.objectForInfoDictionaryKey(u"CFBundleIconFile"));
  if (!name || name->value().empty()) return {};
  std::vector<std::string> candidates{bundle.pathForResource(name->value(), u"")};
  // The name is often given without its extension.
  for (std::u16string_view extension : {u"png", u"svg", u"xpm", u"icns"}) {
    candidates.push_back(bundle.pathForResource(name->value(), std::u16string(extension)));
  }
  for (const auto& path : candidates) {
    if (path.empty()) continue;
    *icon = iconOfFile(QString::fromStdString(path));
    if (!icon->isNull()) return path;
  }
  return {};
}

}  // namespace

NSImageRef NSWorkspace::iconForApplication(const DesktopEntry& entry) {
  const QString icon = QString::fromStdString(entry.icon);
  if (icon.isEmpty()) return genericImage(Generic::application);
  if (QDir::isAbsolutePath(icon)) {
    QIcon image = iconOfFile(icon);
    if (image.isNull()) return genericImage(Generic::application);
    return std::make_shared<const NSImage>(image,
                                           ustr::lastPathComponent(ustr::fromUtf8(entry.icon)));
  }
  auto files = iconfiles::themeFiles(icon);
  if (files.empty()) return genericImage(Generic::application);
  return std::make_shared<const NSImage>(
      iconfiles::iconFromFiles(std::move(files), genericImage(Generic::application)->icon()),
      ustr::fromUtf8(entry.icon));
}

NSImageRef NSWorkspace::iconForFile(const std::string& path) {
  if (desktopentries::hasDesktopEntryName(path)) {
    if (auto entry = desktopentries::applicationAtPath(path)) return iconForApplication(*entry);
  }
  if (path.empty() || !isBundle(path)) return genericImage(Generic::file);
  NSBundleRef bundle = NSBundle::bundleWithPath(path);
  if (!bundle) return genericImage(Generic::file);
  QIcon icon;
  std::string file = bundleIconFile(*bundle, &icon);
  if (file.empty()) return genericImage(Generic::application);
  return std::make_shared<const NSImage>(icon, ustr::lastPathComponent(ustr::fromUtf8(file)));
}

std::string NSWorkspace::absolutePathForAppBundleWithIdentifier(const std::u16string& identifier) {
  NSBundleRef bundle = NSBundle::bundleWithIdentifier(identifier);
  return bundle ? bundle->bundlePath() : std::string();
}
