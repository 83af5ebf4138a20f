// SPDX-License-Identifier: GPL-3.0-or-later
// Saves a picture of Quillbell's settings window for the documentation: the built bundle's
// interface file with the real delegate, and as the ignored applications the first few installed
// ones that the Add panel offers with an icon of their own, kept in a throwaway settings folder;
// grabbed from the screen it is shown on (run it under Xvfb; see scripts/screenshot-settings.sh).

#include <QApplication>
#include <QString>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "QuillbellAppDelegate.h"
#include "appkit/application_main.h"
#include "foundation/desktop_entries.h"
#include "foundation/user_defaults.h"
#include "foundation/ustring.h"
#include "testing/temporary_folder.h"

namespace {

constexpr std::size_t kShown = 3;

// The entry files of the first applications that the Add panel lists (those menus show, by name)
// and that name an icon, so that the picture shows what a user's own list looks like.
std::vector<std::u16string> installedWithIcons() {
  std::vector<DesktopEntry> entries = desktop_entries::installedApplications();
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [](const DesktopEntry& entry) {
                                 return !entry.shown || entry.icon.empty() || entry.name.empty();
                               }),
                entries.end());
  std::stable_sort(
      entries.begin(), entries.end(), [](const DesktopEntry& a, const DesktopEntry& b) {
        return QString::localeAwareCompare(QString::fromStdU16String(a.name).toCaseFolded(),
                                           QString::fromStdU16String(b.name).toCaseFolded()) < 0;
      });
  std::vector<std::u16string> paths;
  for (const DesktopEntry& entry : entries) {
    if (paths.size() == kShown) break;
    paths.push_back(ustr::fromUtf8(entry.path));
  }
  return paths;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  testing_support::TemporaryFolder home("settings-screenshot-");
  if (!home) return 1;
  testing_support::enterPrivateHome(home.path());
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillbell"));

  std::vector<std::u16string> ignored = installedWithIcons();
  if (ignored.size() < kShown) {
    std::fprintf(stderr,
                 "only %zu installed applications with an icon; the picture wants %zu "
                 "(install featherpad and gnome-text-editor, say)\n",
                 ignored.size(), kShown);
    return 1;
  }
  NSUserDefaults::setStandardDomain("quillbell-screenshot");
  NSUserDefaults::standardUserDefaults().setValueForKey(cf::stringArray(ignored),
                                                        kQuillbellBlacklistedAppsKey);

  InterfaceContents contents =
      NSApplicationLoadMainInterface(NSBundle::bundleWithPath(QUILLBELL_BUNDLE_DIR));
  for (const auto& problem : contents.problems) std::fprintf(stderr, "%s\n", problem.c_str());
  if (!contents.problems.empty() || !contents.topLevelWidget) return 1;
  QWidget* window = contents.topLevelWidget.get();
  NSShowWindowsVisibleAtLaunch(contents);
  if (!QTest::qWaitForWindowExposed(window, 10000)) {
    std::fprintf(stderr, "the window never showed\n");
    return 1;
  }
  // Let the table and the popup finish their first layout.
  QTest::qWait(300);
  if (!window->grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
