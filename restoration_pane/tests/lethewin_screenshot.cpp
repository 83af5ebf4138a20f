// SPDX-License-Identifier: GPL-3.0-or-later
// Saves a picture of Lethewin in the settings host for the README: the built host window and
// pane with three listed applications in a throwaway HOME (run it with QT_QPA_PLATFORM=offscreen
// or under Xvfb: scripts/screenshot-lethewin.sh).

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "LethewinFolderLock.h"
#include "LethewinUserDefaults.h"
#include "prefpane/host/host_window.h"
#include "testing/temporary_folder.h"

namespace {

// Writes a small bundle: an Info.plist that names the identifier and the icon file, and that icon
// under Contents/Resources. The plist stream is a temporary, so it is flushed and closed when its
// statement ends.
void makeApp(const std::filesystem::path& root, const std::string& name, const std::string& id,
             QColor colour) {
  std::filesystem::path app = root / "Applications" / (name + ".app");
  std::filesystem::create_directories(app / "Contents/Resources");
  std::ofstream(app / "Contents/Info.plist")
      << "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>" << id
      << "</string><key>CFBundleIconFile</key><string>icon.png</string></dict></plist>";
  QImage icon(64, 64, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, so the corners outside the rounded square need
  // clearing first.
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(colour);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(4, 4, 56, 56), 12, 12);
  // The painter must let go of the image before it is saved.
  p.end();
  icon.save(QString::fromStdString((app / "Contents/Resources/icon.png").string()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  testing_support::TemporaryFolder home("lethewin-screenshot-");
  if (!home) return 1;
  const std::string root = home.path().string();
  testing_support::enterPrivateHome(home.path());
  QApplication app(argc, argv);
  makeApp(root, "Text Editor", "org.example.TextEditor", QColor(70, 120, 200));
  makeApp(root, "Terminal", "org.example.Terminal", QColor(50, 50, 50));
  makeApp(root, "Web Browser", "org.example.WebBrowser", QColor(220, 120, 40));
  LethewinUserDefaults::setKeyFromArray(
      cf::string(u"activeApps"),
      cf::array({cf::string(u"org.example.WebBrowser"), cf::string(u"org.example.TextEditor"),
                 cf::string(u"org.example.Terminal")}));

  // Two managed applications locked (as far as this user can), one that has saved no state yet.
  std::vector<CFURLRef> locked;
  for (const char* id : {"org.example.TextEditor", "org.example.WebBrowser"}) {
    std::filesystem::path folder = std::filesystem::path(root) / "data" / "Library" /
                                   "Saved Application State" / (std::string(id) + ".savedState");
    std::filesystem::create_directories(folder);
    locked.push_back(CFURL::fileURLWithPath(folder.string()));
    LethewinFolderLock::lockFolder(locked.back());
  }

  PreferencesHostWindow window;
  if (!window.openPane(LETHEWIN_BUNDLE_DIR)) {
    std::fprintf(stderr, "%s\n", window.problemText().toLocal8Bit().constData());
    return 1;
  }
  window.resize(760, 420);
  window.show();
  QTest::qWait(300);
  bool saved = window.grab().save(QString::fromLocal8Bit(argv[1]));
  // The temporary home goes away with its folders only once they are unlocked.
  for (const CFURLRef& folder : locked) LethewinFolderLock::unlockFolder(folder);
  return saved ? 0 : 1;
}
