// SPDX-License-Identifier: GPL-3.0-or-later
// Icon theme lookup over folder listings, and an icon engine that reads its files itself.
#include "appkit/icon_files.h"

#include <sys/stat.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QIconEngine>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <algorithm>
#include <map>
#include <set>

#include "appkit/drawn_icons.h"
#include "foundation/glib_owners.h"
#include "foundation/paths.h"
#include "foundation/regular_file.h"

namespace icon_files {

namespace {

// Icons are small; an SVG of a few MiB is already unusual.
constexpr std::size_t kMaxImageFile = std::size_t(8) << 20;
constexpr std::size_t kMaxThemeIndex = std::size_t(1) << 20;
// Themes that inherit in a loop, or without end, stop here.
constexpr int kMaxThemes = 16;
const QStringList kExtensions = {QStringLiteral("png"), QStringLiteral("svg"),
                                 QStringLiteral("xpm")};

// The folders icon themes live in, most important first: ~/.icons, then the "icons" folder of
// XDG_DATA_HOME and of each of XDG_DATA_DIRS.
QStringList themeBases() {
  QStringList bases{QString::fromStdString((paths::homeFolder() / ".icons").string())};
  bases << QDir::cleanPath(QString::fromStdString((paths::dataHome() / "icons").string()));
  for (const std::filesystem::path& dir : paths::dataDirs()) {
    bases << QDir::cleanPath(QString::fromStdString((dir / "icons").string()));
  }
  return bases;
}

QStringList pixmapFolders() {
  QStringList folders{QString::fromStdString((paths::dataHome() / "pixmaps").string())};
  for (const std::filesystem::path& dir : paths::dataDirs()) {
    folders << QDir::cleanPath(QString::fromStdString((dir / "pixmaps").string()));
  }
  return folders;
}

// What a folder was when it was listed: a later listing is needed once this differs.
struct Stamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  bool operator==(const Stamp& other) const {
    return exists == other.exists && device == other.device && inode == other.inode &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

Stamp stampOf(const QString& folder) {
  struct stat st {};
  Stamp stamp;
  if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return stamp;
  }
  stamp.exists = true;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.modified = st.st_mtim;
  return stamp;
}

struct ThemeFolder {
  QString path;
  int size = 0;
  bool scalable = false;
  QSet<QString> files;  // the names in it that look like files (pipes and devices do not)
};

struct Theme {
  QString name;
  std::vector<ThemeFolder> folders;
  QStringList inherits;
};

// A folder of a theme as its index describes it: "48x48/apps", Size=48, Type=Fixed.
struct IndexFolder {
  QString relative;
  int size = 0;
  bool scalable = false;
};

// Size and kind from a folder name, for themes without an index ("48x48", "48x48@2", "scalable").
IndexFolder indexFolderFromName(const QString& relative) {
  IndexFolder entry{relative, 0, false};
  const QString first = relative.section(QLatin1Char('/'), 0, 0);
  if (first == QLatin1String("scalable")) {
    entry.scalable = true;
  } else {
    entry.size = first.section(QLatin1Char('x'), 0, 0).toInt();
  }
  return entry;
}

class ThemeIndex {
 public:
  // The themes in the order they are searched, listed afresh when a folder has changed.
  const std::vector<Theme>& themes() {
    QStringList chainStart;
    if (QGuiApplication::instance()) chainStart << QIcon::themeName() << QIcon::fallbackThemeName();
    const QStringList bases = themeBases();
    if (chainStart != chainStart_ || bases != bases_ || !checkedThisTurn()) {
      if (chainStart != chainStart_ || bases != bases_ || !unchanged()) {
        chainStart_ = chainStart;
        bases_ = bases;
        build();
      }
    }
    return themes_;
  }

 private:
  // The folders are looked at again once per turn of the event loop, not at every icon: a list
  // of a hundred applications asks for two hundred icons at once, and a theme has hundreds of
  // folders. Without an event loop they are looked at every time.
  bool checkedThisTurn() {
    if (checked_) return true;
    if (QCoreApplication* app = QCoreApplication::instance()) {
      checked_ = true;
      QTimer::singleShot(0, app, [this] { checked_ = false; });
    }
    return false;
  }

  bool unchanged() const {
    return std::all_of(stamps_.begin(), stamps_.end(),
                       [](const auto& entry) { return stampOf(entry.first) == entry.second; });
  }

  // Only folders that exist are watched (besides the bases): one that is made later changes the
  // modification time of the nearest folder above it that exists, which is watched.
  bool watch(const QString& folder, bool evenIfMissing = false) {
    if (auto it = stamps_.find(folder); it != stamps_.end()) return it->second.exists;
    Stamp stamp = stampOf(folder);
    if (stamp.exists || evenIfMissing) stamps_.emplace(folder, stamp);
    return stamp.exists;
  }

  void build() {
    themes_.clear();
    stamps_.clear();
    for (const QString& base : bases_) watch(base, true);
    QStringList pending;
    for (const QString& name : chainStart_) {
      if (!name.isEmpty()) pending << name;
    }
    std::set<QString> seen;
    // Depth first, as the freedesktop lookup goes: a theme's parents before the next theme.
    while (!pending.isEmpty() && static_cast<int>(themes_.size()) < kMaxThemes) {
      QString name = pending.takeFirst();
      if (name == QLatin1String("hicolor") || !seen.insert(name).second) continue;
      if (name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.'))) continue;
      themes_.push_back(load(name));
      pending = themes_.back().inherits + pending;
    }
    themes_.push_back(load(QStringLiteral("hicolor")));
  }

  Theme load(const QString& name) {
    Theme theme;
    theme.name = name;
    std::vector<IndexFolder> indexed = readIndex(name, &theme.inherits);
    for (const QString& base : bases_) {
      const QString root = base + QLatin1Char('/') + name;
      if (!watch(root)) continue;
      std::vector<IndexFolder> folders = indexed.empty() ? foldersByListing(root) : indexed;
      for (const IndexFolder& entry : folders) addFolder(theme, root, entry);
    }
    return theme;
  }

  void addFolder(Theme& theme, const QString& root, const IndexFolder& entry) {
    const QString path = root + QLatin1Char('/') + entry.relative;
    // The folders between the theme and this one, so that the nearest one there is watched.
    for (QString up = path.section(QLatin1Char('/'), 0, -2); up.size() > root.size();
         up = up.section(QLatin1Char('/'), 0, -2)) {
      watch(up);
    }
    if (!watch(path)) return;
    ThemeFolder folder{path, entry.size, entry.scalable, {}};
    for (const QString& file : QDir(path).entryList(QDir::Files)) folder.files.insert(file);
    theme.folders.push_back(std::move(folder));
  }

  // A theme without an index: its size folders and the context folders in them.
  static std::vector<IndexFolder> foldersByListing(const QString& root) {
    std::vector<IndexFolder> indexed;
    for (const QString& size : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
      for (const QString& context :
           QDir(root + QLatin1Char('/') + size).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        indexed.push_back(indexFolderFromName(size + QLatin1Char('/') + context));
      }
    }
    return indexed;
  }

  // The folders that the theme's index.theme (in the first base that has one) names.
  std::vector<IndexFolder> readIndex(const QString& name, QStringList* inherits) {
    std::vector<IndexFolder> indexed;
    for (const QString& base : bases_) {
      const QString file = base + QLatin1Char('/') + name + QStringLiteral("/index.theme");
      regular_file::Read index =
          regular_file::read(QFile::encodeName(file).toStdString(), kMaxThemeIndex);
      if (index.outcome == regular_file::Outcome::missing) continue;
      if (index.outcome != regular_file::Outcome::ok) return indexed;
      glib::KeyFilePtr keys(g_key_file_new());
      // Theme indexes separate their lists with commas, not the key file's semicolons.
      g_key_file_set_list_separator(keys.get(), ',');
      if (!g_key_file_load_from_data(keys.get(), index.bytes.data(), index.bytes.size(),
                                     G_KEY_FILE_NONE, nullptr)) {
        return indexed;
      }
      const char* group = "Icon Theme";
      auto list = [&](const char* key) {
        QStringList values;
        gsize count = 0;
        glib::GStrvPtr strings(g_key_file_get_string_list(keys.get(), group, key, &count, nullptr));
        for (gsize i = 0; strings && i < count; ++i) {
          values << QString::fromUtf8(strings.get()[i]).trimmed();
        }
        return values;
      };
      *inherits = list("Inherits");
      for (const QString& relative : list("Directories") + list("ScaledDirectories")) {
        if (relative.isEmpty() || relative.contains(QLatin1String(".."))) continue;
        const QByteArray section = relative.toUtf8();
        IndexFolder entry{relative, 0, false};
        entry.size = g_key_file_get_integer(keys.get(), section.constData(), "Size", nullptr);
        glib::GCharPtr type(
            g_key_file_get_string(keys.get(), section.constData(), "Type", nullptr));
        entry.scalable = type && std::string_view(type.get()) == "Scalable";
        indexed.push_back(entry);
      }
      return indexed;
    }
    return indexed;
  }

  bool checked_ = false;
  QStringList chainStart_{QStringLiteral("-")};
  QStringList bases_;
  std::vector<Theme> themes_;
  std::map<QString, Stamp> stamps_;
};

ThemeIndex& themeIndex() {
  static ThemeIndex index;
  return index;
}

// The candidate for a size: the smallest fixed image at least that large, else a scalable one,
// else the largest smaller one; files of unknown size last.
std::vector<const File*> byFitness(const std::vector<File>& files, int extent) {
  std::vector<const File*> order;
  for (const File& file : files) order.push_back(&file);
  auto rank = [extent](const File* f) {
    if (!f->scalable && f->size >= extent) return std::pair{0, f->size};
    if (f->scalable) return std::pair{1, 0};
    if (f->size > 0) return std::pair{2, -f->size};
    return std::pair{3, 0};
  };
  std::stable_sort(order.begin(), order.end(),
                   [&](const File* a, const File* b) { return rank(a) < rank(b); });
  return order;
}

class FileIconEngine final : public QIconEngine {
 public:
  FileIconEngine(std::vector<File> files, QIcon fallback)
      : files_(std::move(files)), fallback_(std::move(fallback)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    QPixmap image = pixmap(rect.size() * ratio, mode, state);
    if (image.isNull()) return;
    QSize shown = image.size().scaled(rect.size(), Qt::KeepAspectRatio);
    QRect target(QPoint(), shown);
    target.moveCenter(rect.center());
    painter->drawPixmap(target, image);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    if (size.isEmpty()) return {};
    const auto key = std::tuple{size.width(), size.height(), static_cast<int>(mode)};
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    QPixmap image = draw(size);
    if (image.isNull()) {
      image = fallback_.pixmap(size, mode, state);
    } else if (mode == QIcon::Disabled || mode == QIcon::Selected) {
      if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QStyleOption option;
        option.palette = QApplication::palette();
        QPixmap styled = app->style()->generatedIconPixmap(mode, image, &option);
        if (!styled.isNull()) image = styled;
      }
    }
    cache_[key] = image;
    return image;
  }

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    QList<QSize> sizes;
    for (const File& file : files_) {
      if (file.size > 0 && !sizes.contains(QSize(file.size, file.size))) {
        sizes << QSize(file.size, file.size);
      }
    }
    return sizes;
  }

  QIconEngine* clone() const override { return new FileIconEngine(files_, fallback_); }
  QString key() const override { return QStringLiteral("deskcraft-files"); }

 private:
  QPixmap draw(const QSize& size) const {
    for (const File* file : byFitness(files_, std::max(size.width(), size.height()))) {
      std::optional<QByteArray> bytes = readImage(file->path);
      if (!bytes) continue;
      QBuffer buffer(&*bytes);
      buffer.open(QIODevice::ReadOnly);
      QImageReader reader(&buffer);
      // Scalable images are drawn at the size asked for, never at some huge size of their own.
      if (reader.supportsOption(QImageIOHandler::ScaledSize)) {
        QSize natural = reader.size();
        reader.setScaledSize(natural.isValid() ? natural.scaled(size, Qt::KeepAspectRatio) : size);
      }
      QImage image = reader.read();
      if (image.isNull()) continue;
      if (image.width() > size.width() || image.height() > size.height()) {
        image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      }
      return QPixmap::fromImage(std::move(image));
    }
    return {};
  }

  std::vector<File> files_;
  QIcon fallback_;
  std::map<std::tuple<int, int, int>, QPixmap> cache_;
};

class ThemeFileIconProvider final : public QAbstractFileIconProvider {
 public:
  QIcon icon(IconType type) const override {
    const QString folder = QStringLiteral("folder");
    switch (type) {
      case Computer:
        return named({QStringLiteral("computer"), folder}, drawn_icons::Kind::folder);
      case Desktop:
        return named({QStringLiteral("user-desktop"), folder}, drawn_icons::Kind::folder);
      case Trashcan:
        return named({QStringLiteral("user-trash"), folder}, drawn_icons::Kind::folder);
      case Network:
        return named({QStringLiteral("network-workgroup"), folder}, drawn_icons::Kind::folder);
      case Drive:
        return named({QStringLiteral("drive-harddisk"), folder}, drawn_icons::Kind::folder);
      case Folder:
        return named({folder}, drawn_icons::Kind::folder);
      case File:
        break;
    }
    return named({QStringLiteral("text-x-generic")}, drawn_icons::Kind::file);
  }

  QIcon icon(const QFileInfo& info) const override {
    if (info.isRoot()) return icon(Drive);
    if (info.isDir()) return icon(Folder);
    // By the name only: the listing must not read every file to tell its type.
    QMimeType type = mimes_.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    return named({type.iconName(), type.genericIconName(), QStringLiteral("text-x-generic")},
                 drawn_icons::Kind::file);
  }

 private:
  // The first of the names that the themes have, else the drawn icon of the kind.
  QIcon named(const QStringList& names, drawn_icons::Kind kind) const {
    const QString key = names.join(QLatin1Char('|'));
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    QIcon found = drawn_icons::icon(kind);
    for (const QString& name : names) {
      std::vector<icon_files::File> files = themeFiles(name);
      if (!files.empty()) {
        found = iconFromFiles(std::move(files), found);
        break;
      }
    }
    cache_[key] = found;
    return found;
  }

  QMimeDatabase mimes_;
  mutable std::map<QString, QIcon> cache_;
};

}  // namespace

QAbstractFileIconProvider* fileIconProvider() {
  static ThemeFileIconProvider provider;
  return &provider;
}

std::vector<File> themeFiles(const QString& name) {
  std::vector<File> files;
  // A name, never a path that could lead out of the themes.
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.'))) {
    return files;
  }
  QStringList names;
  for (const QString& extension : kExtensions) names << name + QLatin1Char('.') + extension;
  for (const Theme& theme : themeIndex().themes()) {
    for (const ThemeFolder& folder : theme.folders) {
      for (qsizetype i = 0; i < names.size(); ++i) {
        if (folder.files.contains(names[i])) {
          files.push_back(File{folder.path + QLatin1Char('/') + names[i], folder.size,
                               folder.scalable || kExtensions[i] == QLatin1String("svg")});
        }
      }
    }
    if (!files.empty()) return files;
  }
  for (const QString& folder : pixmapFolders()) {
    for (const QString& extension : kExtensions) {
      const QString file = folder + QLatin1Char('/') + name + QLatin1Char('.') + extension;
      struct stat st {};
      if (::stat(QFile::encodeName(file).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        return {File{file, 0, extension == QLatin1String("svg")}};
      }
    }
  }
  return files;
}

std::optional<QByteArray> readImage(const QString& path) {
  regular_file::Read file =
      regular_file::read(QFile::encodeName(path).toStdString(), kMaxImageFile);
  if (file.outcome != regular_file::Outcome::ok) return std::nullopt;
  QByteArray bytes = QByteArray::fromStdString(file.bytes);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  if (!QImageReader(&buffer).canRead()) return std::nullopt;
  return bytes;
}

QIcon iconFromFiles(std::vector<File> files, QIcon fallback) {
  return QIcon(new FileIconEngine(std::move(files), std::move(fallback)));
}

}  // namespace icon_files
