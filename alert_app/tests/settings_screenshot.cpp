// Saves a picture of Quillbell's settings window for the documentation: the built bundle's
// interface file with the real delegate, a few ignored applications in a throwaway settings
// folder, grabbed from the screen it is shown on (run it under Xvfb; see
// scripts/screenshot-settings.sh).

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "QuillbellAppDelegate.h"
#include "appkit/application_main.h"
#include "foundation/user_defaults.h"
#include "foundation/ustring.h"
#include "testing/temporary_folder.h"

namespace {

void makeBundle(const std::filesystem::path& path) {
  std::filesystem::create_directories(path / "Contents");
  std::ofstream(path / "Contents/Info.plist") << "<plist version=\"1.0\"><dict/></plist>";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  testing_support::TemporaryFolder home("settings-screenshot-");
  if (!home) return 1;
  const std::string root = home.path().string();
  testing_support::enterPrivateHome(home.path());
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillbell"));

  std::vector<std::u16string> ignored;
  for (const char* name : {"Terminal.app", "Code Editor.app", "Mail.app"}) {
    std::string bundle = root + "/Applications/" + name;
    makeBundle(bundle);
    ignored.push_back(ustr::fromUtf8(bundle));
  }
  NSUserDefaults::setStandardDomain("quillbell-screenshot");
  NSUserDefaults::standardUserDefaults().setValueForKey(cf::stringArray(ignored),
                                                        kQuillbellBlacklistedAppsKey);

  NSInterfaceContents contents =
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
