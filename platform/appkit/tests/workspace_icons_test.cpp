// The workspace's icons for bundles and files, and applications found by identifier.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <regex>

#include "appkit/workspace.h"
#include "foundation/ustring.h"
#include "fs_fixture.h"

namespace {

namespace fs = std::filesystem;
using fstest::TempHome;

fs::path makeBundle(const fs::path& path, const std::string& identifier,
                    const std::string& iconFile) {
  std::string info =
      "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>" + identifier +
      "</string>" +
      (iconFile.empty() ? "" : "<key>CFBundleIconFile</key><string>" + iconFile + "</string>") +
      "</dict></plist>";
  fstest::writeFile(path / "Contents" / "Info.plist", info);
  fs::create_directories(path / "Contents" / "Resources");
  return path;
}

void writePng(const fs::path& path) {
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

// Whether the icon draws anything at 32 pixels.
bool paintsSomething(const NSImageRef& image) {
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
  fstest::writeFile(makeBundle(r / "Text.app", "org.example.Text", "Icon.png") / "Contents" /
                        "Resources" / "Icon.png",
                    "not an image");
  writePng(r / "outside.png");
  makeBundle(r / "Escape.app", "org.example.Escape", "../../../outside.png");
  fs::create_directories(r / "folder");
  fstest::writeFile(r / "notes.txt", "text");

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
    NSImageRef image = NSWorkspace::sharedWorkspace().iconForFile(c.path);
    ASSERT_TRUE(image);
    EXPECT_EQ(CFGetTypeID(image), NSImageGetTypeID());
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
    fstest::writeFile(file,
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
  fstest::writeFile(apps / "link.desktop", "[Desktop Entry]\nType=Link\nName=L\nURL=file:///\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    NSImageRef image = NSWorkspace::sharedWorkspace().iconForFile(c.path);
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

TEST(WorkspaceIcons, ApplicationPathForIdentifier) {
  TempHome home;
  fs::path app = makeBundle(home.home() / "Applications" / "Editor.app", "org.example.Editor", "");
  EXPECT_EQ(
      NSWorkspace::sharedWorkspace().absolutePathForAppBundleWithIdentifier(u"org.example.Editor"),
      app.string());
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
