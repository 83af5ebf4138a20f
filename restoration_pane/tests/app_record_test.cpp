// SPDX-License-Identifier: GPL-3.0-or-later
// The record of one managed application: built from an identifier with its one log line, and its
// atomic accessors that keep the very values given.
#include <gtest/gtest.h>

#include <QImage>
#include <regex>
#include <thread>

#include "LethewinApp.h"
#include "foundation/log.h"
#include "foundation/ustring.h"
#include "fs_fixture.h"

namespace {

namespace fs = std::filesystem;
using fs_test::TempHome;

fs::path installEditor(const TempHome& home) {
  fs::path app = home.home() / "Applications" / "Editor.app";
  fs_test::writeFile(app / "Contents" / "Info.plist",
                     "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                     "<string>org.example.Editor</string><key>CFBundleIconFile</key>"
                     "<string>Editor</string></dict></plist>");
  fs::create_directories(app / "Contents" / "Resources");
  QImage icon(8, 8, QImage::Format_ARGB32);
  icon.fill(Qt::blue);
  icon.save(QString::fromStdString((app / "Contents" / "Resources" / "Editor.png").string()));
  return app;
}

// Creates the folder empty, which is enough for the lookup to find it; a test that wants an
// application without saved state leaves this call out.
fs::path restorationFolder(const TempHome& home, const std::string& id) {
  fs::path folder = home.library() / "Saved Application State" / (id + ".savedState");
  fs::create_directories(folder);
  return folder;
}

// Goes through CFURL as the record does, so the expected text has the same escaping, for instance
// of the spaces in "Saved Application State".
std::string urlText(const fs::path& path) {
  return CFURL::fileURLWithPath(path.string())->absoluteString();
}

// An absent URL becomes "(none)", so a failed expectation prints a readable difference instead of
// dereferencing null.
std::string pathOf(const CFURLRef& url) { return url ? url->path() : "(none)"; }

// The log line with the image's address, which no test can know, replaced by "ADDR".
std::string withoutAddress(const std::string& line) {
  // For example, "<NSImage 0x5f3a: Name=Editor.png>" becomes "<NSImage ADDR: Name=Editor.png>";
  // the name stays and is still compared.
  return std::regex_replace(line, std::regex("<NSImage 0x[0-9a-f]+:"), "<NSImage ADDR:");
}

struct Built {
  LethewinAppRef record;
  std::vector<std::string> lines;
};

Built build(const CFStringRef& identifier) {
  Built built;
  // The callback writes into built, which is declared first and so outlives the capture.
  LogCapture capture([&](const std::string& line) { built.lines.push_back(line); });
  built.record = LethewinApp::initWithBundeID(identifier);
  return built;
}

TEST(LethewinApp, BuiltFromAnInstalledBundleWithARestorationFolder) {
  TempHome home;
  fs::path app = installEditor(home);
  fs::path folder = restorationFolder(home, "org.example.Editor");
  CFStringRef id = cf::string(u"org.example.Editor");
  Built built = build(id);
  ASSERT_TRUE(built.record);
  EXPECT_EQ(built.record->bundleID(), id);  // the very string given
  EXPECT_EQ(pathOf(built.record->appURL()), app.string());
  ASSERT_TRUE(built.record->appName());
  EXPECT_EQ(built.record->appName()->value(), u"Editor");
  ASSERT_TRUE(built.record->appIcon());
  EXPECT_EQ(built.record->appIcon()->name(), u"Editor.png");
  EXPECT_EQ(pathOf(built.record->restoreURL()), folder.string());
  // This must be an ASSERT: with no line logged, the index below would be out of range.
  ASSERT_EQ(built.lines.size(), 1u);
  EXPECT_EQ(
      withoutAddress(built.lines[0]),
      "ID:org.example.Editor - URL:" + urlText(app) +
          " - Name:Editor - Icon:<NSImage ADDR: Name=Editor.png> - RestoreURL:" + urlText(folder));
}

TEST(LethewinApp, NeverLaunchedApplicationHasNoRestorationFolder) {
  TempHome home;
  fs::path app = installEditor(home);
  Built built = build(cf::string(u"org.example.Editor"));
  ASSERT_TRUE(built.record);
  // The test made no folder, so the lookup has to report none rather than a path that does not
  // exist yet.
  EXPECT_FALSE(built.record->restoreURL());
  EXPECT_EQ(pathOf(built.record->appURL()), app.string());
  ASSERT_EQ(built.lines.size(), 1u);
  EXPECT_EQ(withoutAddress(built.lines[0]),
            "ID:org.example.Editor - URL:" + urlText(app) +
                " - Name:Editor - Icon:<NSImage ADDR: Name=Editor.png> - RestoreURL:(null)");
}

TEST(LethewinApp, IdentifierWithoutABundleStillMakesARecord) {
  TempHome home;
  // Another application is installed so that the search has a bundle it must pass over because its
  // identifier differs.
  installEditor(home);
  // Uninstalled, but its saved state is still there: the folder is still looked up.
  fs::path folder = restorationFolder(home, "org.example.Gone");
  Built built = build(cf::string(u"org.example.Gone"));
  ASSERT_TRUE(built.record);
  EXPECT_FALSE(built.record->appURL());
  EXPECT_FALSE(built.record->appName());
  ASSERT_TRUE(built.record->appIcon());
  EXPECT_EQ(built.record->appIcon()->name(), u"GenericDocumentIcon");
  EXPECT_EQ(pathOf(built.record->restoreURL()), folder.string());
  ASSERT_EQ(built.lines.size(), 1u);
  EXPECT_EQ(withoutAddress(built.lines[0]),
            "ID:org.example.Gone - URL:(null) - Name:(null) - Icon:<NSImage ADDR: "
            "Name=GenericDocumentIcon> - RestoreURL:" +
                urlText(folder));

  // Even a null identifier yields a record and its log line.
  Built absent = build(nullptr);
  ASSERT_TRUE(absent.record);
  ASSERT_EQ(absent.lines.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // address and all that follows it stay unchecked.
  EXPECT_EQ(absent.lines[0].rfind("ID:(null) - URL:(null) - Name:(null) - Icon:<NSImage", 0), 0u)
      << absent.lines[0];
}

TEST(LethewinApp, SettersKeepTheVeryValueGiven) {
  LethewinApp record;
  EXPECT_FALSE(record.appName() || record.bundleID() || record.appIcon() || record.appURL() ||
               record.restoreURL());
  auto name = cf::string(u"Editor");
  auto id = cf::string(u"org.example.Editor");
  auto icon = std::make_shared<const NSImage>(QIcon(), u"Icon");
  auto url = CFURL::fileURLWithPath("/Applications/Editor.app");
  auto folder = CFURL::fileURLWithPath("/x/org.example.Editor.savedState");
  record.setAppName(name);
  record.setBundleID(id);
  record.setAppIcon(icon);
  record.setAppURL(url);
  record.setRestoreURL(folder);
  // These compare references, not contents, so a setter that stored an equal copy would fail.
  EXPECT_EQ(record.appName(), name);
  EXPECT_EQ(record.bundleID(), id);
  EXPECT_EQ(record.appIcon(), icon);
  EXPECT_EQ(record.appURL(), url);
  EXPECT_EQ(record.restoreURL(), folder);
  // Null is a valid value to set and clears the field.
  record.setRestoreURL(nullptr);
  EXPECT_FALSE(record.restoreURL());
}

TEST(LethewinApp, AGetNeverSeesAHalfReplacedValue) {
  LethewinApp record;
  auto a = cf::string(u"a");
  auto b = cf::string(u"b");
  // Set before the writer starts, so that even the earliest read finds one of the two values and
  // not an absent name.
  record.setAppName(a);
  std::thread writer([&] {
    // Even rounds store b and odd ones a, so the value changes on every round.
    for (int i = 0; i < 20000; ++i) record.setAppName(i % 2 ? a : b);
  });
  int seen = 0;
  for (int i = 0; i < 20000; ++i) {
    CFStringRef value = record.appName();
    seen += value == a || value == b;
  }
  // Joined before the check, since destroying a thread that is still joinable ends the program.
  writer.join();
  EXPECT_EQ(seen, 20000);
}

}  // namespace
