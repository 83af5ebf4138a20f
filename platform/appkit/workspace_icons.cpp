// SPDX-License-Identifier: GPL-3.0-or-later
// The workspace's icons for files, bundles and installed applications, and application lookup by
// bundle identifier. Every image comes through icon_files.h: regular files only.
#include <sys/stat.h>

#include <QDir>

#include "appkit/drawn_icons.h"
#include "appkit/icon_files.h"
#include "appkit/workspace.h"
#include "foundation/bundle.h"
#include "foundation/desktop_entries.h"
#include "foundation/ustring.h"

namespace {

using Generic = drawn_icons::Kind;

ImageRef genericImage(Generic kind) {
  bool app = kind == Generic::application;
  QIcon drawn = drawn_icons::icon(kind);
  auto files = icon_files::themeFiles(app ? QStringLiteral("application-x-executable")
                                          : QStringLiteral("text-x-generic"));
  QIcon icon = files.empty() ? drawn : icon_files::iconFromFiles(std::move(files), drawn);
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
  if (!icon_files::readImage(path)) return QIcon();
  return icon_files::iconFromFiles({icon_files::File{path, 0, false}}, QIcon());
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

ImageRef NSWorkspace::iconForApplication(const DesktopEntry& entry) {
  const QString icon = QString::fromStdString(entry.icon);
  if (icon.isEmpty()) return genericImage(Generic::application);
  if (QDir::isAbsolutePath(icon)) {
    QIcon image = iconOfFile(icon);
    if (image.isNull()) return genericImage(Generic::application);
    return std::make_shared<const NSImage>(image,
                                           ustr::lastPathComponent(ustr::fromUtf8(entry.icon)));
  }
  auto files = icon_files::themeFiles(icon);
  if (files.empty()) return genericImage(Generic::application);
  return std::make_shared<const NSImage>(
      icon_files::iconFromFiles(std::move(files), genericImage(Generic::application)->icon()),
      ustr::fromUtf8(entry.icon));
}

ImageRef NSWorkspace::iconForFile(const std::string& path) {
  if (desktop_entries::hasDesktopEntryName(path)) {
    if (auto entry = desktop_entries::applicationAtPath(path)) return iconForApplication(*entry);
  }
  if (path.empty() || !isBundle(path)) return genericImage(Generic::file);
  BundleRef bundle = NSBundle::bundleWithPath(path);
  if (!bundle) return genericImage(Generic::file);
  QIcon icon;
  std::string file = bundleIconFile(*bundle, &icon);
  if (file.empty()) return genericImage(Generic::application);
  return std::make_shared<const NSImage>(icon, ustr::lastPathComponent(ustr::fromUtf8(file)));
}

std::string NSWorkspace::absolutePathForAppBundleWithIdentifier(const std::u16string& identifier) {
  BundleRef bundle = NSBundle::bundleWithIdentifier(identifier);
  return bundle ? bundle->bundlePath() : std::string();
}
