// SPDX-License-Identifier: GPL-3.0-or-later
// The workspace's icons for bundles and files, from icon themes and their pipes, and applications
// found by identifier.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include "appkit/icon_files.h"
#include "appkit/workspace.h"
#include "foundation/ustring.h"
#include "fs_fixture.h"

namespace {

namespace fs = std::filesystem;
using fs_test::TempHome;

fs::path makeBundle(const fs::path& path, const std::string& identifier,
                    const std::string& iconFile) {
  std::string info =
      "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>" + identifier +
      "</string>" +
      (iconFile.empty() ? "" : "<key>CFBundleIconFile</key><string>" + iconFile + "</string>") +
      "</dict></plist>";
  fs_test::writeFile(path / "Contents" / "Info.plist", info);
  fs::create_directories(path / "Contents" / "Resources");
  return path;
}

// Solid opaque red, so a test can tell this picture from a generic one by its colour. The folder
// must exist already, because QImage::save creates none. The ASSERT leaves this helper, not the
// calling test.
void writePng(const fs::path& path) {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

// Whether the icon draws anything at 32 pixels.
bool paintsSomething(const ImageRef& image) {
  QImage pixels = image->icon().pixmap(32, 32).toImage();
  if (pixels.isNull()) return false;
  for (int y = 0; y < pixels.height(); ++y) {
    for (int x = 0; x < pixels.width(); ++x) {
      if (qAlpha(pixels.pixel(x, y)) != 0) return true;
    }
  }
  return false;
}

TEST(WorkspaceIcons, BundleIconElseGenericApplicationElseGenericFile) {
  TempHome home;
  fs::path r = home.root();
  writePng(makeBundle(r / "Named.app", "org.example.Named", "Editor") / "Contents" / "Resources" /
           "Editor.png");
  writePng(makeBundle(r / "Exact.app", "org.example.Exact", "Exact.png") / "Contents" /
           "Resources" / "Exact.png");
  makeBundle(r / "Plain.app", "org.example.Plain", "");
  makeBundle(r / "Missing.app", "org.example.Missing", "Nothing");
  fs_test::writeFile(makeBundle(r / "Text.app", "org.example.Text", "Icon.png") / "Contents" /
                         "Resources" / "Icon.png",
                     "not an image");
  writePng(r / "outside.png");
  makeBundle(r / "Escape.app", "org.example.Escape", "../../../outside.png");
  fs::create_directories(r / "folder");
  fs_test::writeFile(r / "notes.txt", "text");

  struct {
    std::string path;
    std::u16string name;
  } cases[] = {
      {(r / "Named.app").string(), u"Editor.png"},
      {(r / "Exact.app").string(), u"Exact.png"},
      {(r / "Plain.app").string(), u"GenericApplicationIcon"},
      {(r / "Missing.app").string(), u"GenericApplicationIcon"},
      {(r / "Text.app").string(), u"GenericApplicationIcon"},
      {(r / "Escape.app").string(), u"GenericApplicationIcon"},
      {(r / "folder").string(), u"GenericDocumentIcon"},
      {(r / "notes.txt").string(), u"GenericDocumentIcon"},
      {(r / "gone.app").string(), u"GenericDocumentIcon"},
      {"", u"GenericDocumentIcon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ImageRef image = NSWorkspace::sharedWorkspace().iconForFile(c.path);
    ASSERT_TRUE(image);
    EXPECT_EQ(CFGetTypeID(image), imageTypeID());
    EXPECT_EQ(ustr::toUtf8(image->name()), ustr::toUtf8(c.name));
    EXPECT_TRUE(paintsSomething(image));
  }
  auto image = NSWorkspace::sharedWorkspace().iconForFile((r / "Named.app").string());
  EXPECT_TRUE(std::regex_match(ustr::toUtf8(cf::describe(image)),
                               std::regex("<NSImage 0x[0-9a-f]+: Name=Editor\\.png>")))
      << ustr::toUtf8(cf::describe(image));
}

// An installed application's icon comes from the icon theme by name, or from the file its entry
// names; what is no application entry is a file like any other.
TEST(WorkspaceIcons, AnInstalledApplicationsIconByNameFromTheThemeOrByPath) {
  TempHome home;
  fs::path apps = home.data() / "applications";
  fs::create_directories(home.data() / "icons" / "hicolor" / "48x48" / "apps");
  writePng(home.data() / "icons" / "hicolor" / "48x48" / "apps" / "org.example.Themed.png");
  fs::create_directories(home.dataDirs() / "pixmaps");
  writePng(home.dataDirs() / "pixmaps" / "oldstyle.png");
  writePng(home.root() / "own-icon.png");
  auto entry = [&](const std::string& id, const std::string& lines) {
    fs::path file = apps / (id + ".desktop");
    fs_test::writeFile(file,
                       "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=true\n" + lines);
    return file.string();
  };
  struct {
    std::string path;
    std::u16string name;
  } cases[] = {
      {entry("themed", "Icon=org.example.Themed\n"), u"org.example.Themed"},
      // GLib drops an image extension from an icon name.
      {entry("pixmap", "Icon=oldstyle.png\n"), u"oldstyle"},
      {entry("own", "Icon=" + (home.root() / "own-icon.png").string() + "\n"), u"own-icon.png"},
      {entry("unknown", "Icon=org.example.Nowhere\n"), u"GenericApplicationIcon"},
      {entry("missing-file", "Icon=" + (home.root() / "gone.png").string() + "\n"),
       u"GenericApplicationIcon"},
      {entry("none", ""), u"GenericApplicationIcon"},
      {(apps / "uninstalled.desktop").string(), u"GenericDocumentIcon"},
  };
  fs_test::writeFile(apps / "link.desktop", "[Desktop Entry]\nType=Link\nName=L\nURL=file:///\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ImageRef image = NSWorkspace::sharedWorkspace().iconForFile(c.path);
    ASSERT_TRUE(image);
    EXPECT_EQ(ustr::toUtf8(image->name()), ustr::toUtf8(c.name));
    EXPECT_TRUE(paintsSomething(image));
  }
  EXPECT_EQ(NSWorkspace::sharedWorkspace().iconForFile((apps / "link.desktop").string())->name(),
            u"GenericDocumentIcon");
  // The theme's image itself, not a generic one drawn in its place.
  QImage themed = NSWorkspace::sharedWorkspace()
                      .iconForFile(cases[0].path)
                      ->icon()
                      .pixmap(16, 16)
                      .toImage()
                      .convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(themed.pixel(8, 8), QColor(Qt::red).rgba());
}

void writePng(const fs::path& path, QColor colour, int size) {
  fs::create_directories(path.parent_path());
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(colour);
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

QRgb centreAt(const ImageRef& image, int size) {
  return image->icon()
      .pixmap(size, size)
      .toImage()
      .convertToFormat(QImage::Format_ARGB32)
      .pixel(size / 2, size / 2);
}

// Opens a FIFO for writing once the test has been stuck for long, so that a reader blocked on it
// comes back and the test can fail rather than hang; says whether it had to.
class FifoRescue {
 public:
  explicit FifoRescue(std::vector<fs::path> fifos)
      : thread_([this, fifos = std::move(fifos)] {
          std::unique_lock lock(mutex_);
          if (wake_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; })) return;
          rescued_ = true;
          for (const fs::path& fifo : fifos) {
            int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
          }
        }) {}
  // Whether a reader had to be rescued.
  bool finish() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
    return rescued_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::atomic<bool> rescued_{false};
  std::thread thread_;
};

// The user's icon theme, the theme it inherits and hicolor, in that order; pipes where icons or a
// theme's index should be are never opened for reading, so finding and drawing an icon cannot
// wait on them (Qt's theme loader waited for a writer for good); an icon added later is found.
TEST(WorkspaceIcons, ThemeIconsComeFromTheUsersThemeChainAndPipesNeverBlock) {
  TempHome home;
  const fs::path icons = home.data() / "icons";
  fs_test::writeFile(icons / "Custom" / "index.theme",
                     "[Icon Theme]\nName=Custom\nInherits=Parent\n"
                     "Directories=48x48/apps,scalable/apps\n\n"
                     "[48x48/apps]\nSize=48\nType=Fixed\n\n[scalable/apps]\nSize=48\n"
                     "Type=Scalable\n");
  fs::create_directories(icons / "Parent");
  const fs::path pipedIndex = icons / "Parent" / "index.theme";
  ASSERT_EQ(::mkfifo(pipedIndex.c_str(), 0644), 0);
  fs_test::writeFile(icons / "Orphan" / "index.theme", "[Icon Theme]\nDirectories=8x8/apps\n");
  const QColor red(Qt::red), blue(Qt::blue), green(Qt::green);
  writePng(icons / "Custom" / "48x48" / "apps" / "in-custom.png", red, 48);
  writePng(icons / "Parent" / "32x32" / "apps" / "in-custom.png", blue, 32);
  writePng(icons / "Parent" / "32x32" / "apps" / "in-parent.png", blue, 32);
  writePng(icons / "hicolor" / "16x16" / "apps" / "in-hicolor.png", green, 16);
  fs_test::writeFile(icons / "Custom" / "scalable" / "apps" / "drawn.svg",
                     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                     "<rect width=\"10\" height=\"10\" fill=\"#00ff00\"/></svg>");
  const fs::path pipe = icons / "Custom" / "48x48" / "apps" / "piped.png";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  writePng(icons / "Parent" / "32x32" / "apps" / "piped.png", blue, 32);
  const fs::path onlyPipe = icons / "hicolor" / "16x16" / "apps" / "only-piped.png";
  ASSERT_EQ(::mkfifo(onlyPipe.c_str(), 0644), 0);
  fs::create_symlink(onlyPipe, icons / "Custom" / "48x48" / "apps" / "linked.png");
  fs::create_directories(home.data() / "applications");
  auto entry = [&](const std::string& icon) {
    fs::path file = home.data() / "applications" / (icon + ".desktop");
    fs_test::writeFile(file,
                       "[Desktop Entry]\nType=Application\nName=A\nExec=true\nIcon=" + icon + "\n");
    return NSWorkspace::sharedWorkspace().iconForFile(file.string());
  };

  writePng(icons / "Parent" / "32x32" / "apps" / "folder.png", red, 32);
  const fs::path textPipe = icons / "Custom" / "48x48" / "apps" / "text-x-generic.png";
  ASSERT_EQ(::mkfifo(textPipe.c_str(), 0644), 0);

  const QString themeBefore = QIcon::themeName();
  QIcon::setThemeName("Custom");
  FifoRescue rescue({pipe, onlyPipe, pipedIndex, textPipe});
  const ImageRef genericImage = entry("nowhere");
  ASSERT_EQ(genericImage->name(), u"GenericApplicationIcon");
  struct {
    std::string icon;
    std::u16string name;
    std::optional<QRgb> centre;  // at 48 pixels; none: the generic icon
  } cases[] = {
      {"in-custom", u"in-custom", red.rgba()},
      {"in-parent", u"in-parent", blue.rgba()},
      {"in-hicolor", u"in-hicolor", green.rgba()},
      {"drawn", u"drawn", green.rgba()},
      {"piped", u"piped", blue.rgba()},
      {"only-piped", u"GenericApplicationIcon", std::nullopt},
      // A link to a pipe looks like a file in the folder's listing: it is drawn as the generic
      // icon once reading it is refused.
      {"linked", u"linked", centreAt(genericImage, 48)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.icon);
    ImageRef image = entry(c.icon);
    EXPECT_EQ(ustr::toUtf8(image->name()), ustr::toUtf8(c.name));
    EXPECT_TRUE(paintsSomething(image));
    if (c.centre) {
      EXPECT_EQ(centreAt(image, 48), *c.centre);
    }
  }
  // The open panel's icons for files and folders come the same way.
  QAbstractFileIconProvider* provider = icon_files::fileIconProvider();
  QImage folderIcon = provider->icon(QFileInfo(QString::fromStdString(home.root().string())))
                          .pixmap(32, 32)
                          .toImage()
                          .convertToFormat(QImage::Format_ARGB32);
  EXPECT_EQ(folderIcon.pixel(16, 16), red.rgba());
  fs_test::writeFile(home.root() / "notes.txt", "text");
  // Its theme icon is a pipe: the drawn one stands in.
  EXPECT_FALSE(
      provider->icon(QFileInfo(QString::fromStdString((home.root() / "notes.txt").string())))
          .pixmap(32, 32)
          .isNull());
  EXPECT_EQ(entry("late")->name(), u"GenericApplicationIcon");
  writePng(icons / "Parent" / "64x64" / "apps" / "late.png", red, 64);
  // The theme's folders are looked at again once the event loop has turned.
  QCoreApplication::processEvents();
  EXPECT_EQ(entry("late")->name(), u"late");
  EXPECT_FALSE(rescue.finish()) << "a pipe was opened and waited on";
  QIcon::setThemeName(themeBefore);
}

TEST(WorkspaceIcons, ApplicationPathForIdentifier) {
  TempHome home;
  fs::path app = makeBundle(home.home() / "Applications" / "Editor.app", "org.example.Editor", "");
  EXPECT_EQ(
      NSWorkspace::sharedWorkspace().absolutePathForAppBundleWithIdentifier(u"org.example.Editor"),
      app.string());
  // An unknown identifier gives an empty path, not an error.
  EXPECT_EQ(
      NSWorkspace::sharedWorkspace().absolutePathForAppBundleWithIdentifier(u"org.example.None"),
      "");
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  testing_support::PrivateRuntimeFolder runtime;
  QGuiApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
