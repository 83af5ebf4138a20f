// SPDX-License-Identifier: GPL-3.0-or-later
// The application main on QApplication.
#include "appkit/application_main.h"

#include <QApplication>
#include <QWidget>
#include <utility>
#include <vector>

#include "appkit/main_bundle.h"
#include "appkit/qt_text.h"
#include "appkit/single_instance.h"
#include "appkit/window.h"
#include "appkit/window_accessibility.h"
#include "appkit/window_restoration.h"
#include "appkit/workspace.h"
#include "foundation/log.h"
#include "foundation/user_defaults.h"
#include "foundation/ustring.h"

namespace {

// Starts the program and answers a second launch of it. NSApplicationMain sets up Qt and the
// bundle's identity, claims the single instance, runs the registered functions, loads the
// interface, restores windows and enters the event loop. The registered functions wait in
// function-local statics, so they must be set before NSApplicationMain reaches them; one added
// later is not run by that call. Interface problems travel back as text in the contents, and the
// main decides whether they stop the start.
std::function<void()>& desktopServices() {
  static std::function<void()> install;
  return install;
}

std::u16string infoString(const BundleRef& bundle, const std::u16string& key) {
  if (!bundle) return {};
  auto value = cf::as<CFString>(bundle->objectForInfoDictionaryKey(key));
  return value ? value->value() : std::u16string();
}

std::vector<std::function<void()>>& preInterfaceSteps() {
  static std::vector<std::function<void()>> steps;
  return steps;
}

}  // namespace

void addPreInterfaceStep(std::function<void()> step) {
  preInterfaceSteps().push_back(std::move(step));
}

InterfaceContents NSApplicationLoadMainInterface(const BundleRef& bundle,
                                                 const ClassRegistry& registry) {
  InterfaceContents contents;
  if (!bundle) {
    contents.problems.push_back("the program does not run from an application bundle");
    return contents;
  }
  std::u16string name = infoString(bundle, kNSMainNibFileKey);
  if (name.empty()) {
    contents.problems.push_back(bundle->bundlePath() +
                                ": Info.plist names no main interface file (NSMainNibFile)");
    return contents;
  }
  std::string path = bundle->pathForResource(name, u"ui");
  if (path.empty()) {
    contents.problems.push_back(bundle->bundlePath() + ": the main interface file " +
                                ustr::toUtf8(name) + ".ui is not among the resources");
    return contents;
  }
  return loadInterfaceFile(path, applicationObject(), registry);
}

void NSApplicationHandleReopen() {
  NSApplication& app = NSApp();
  // A copy of the pointer, not a reference: the delegate stays alive through the call even if it
  // replaces itself on the application.
  auto delegate = app.delegate();
  bool visible = NSApplicationHasVisibleWindows();
  bool platformHandles =
      delegate ? delegate->applicationShouldHandleReopenHasVisibleWindows(app, visible) : true;
  if (!platformHandles || visible) return;
  // Only minimised windows come back; a window that is hidden without being minimised stays
  // hidden.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isMinimized()) NSWindowMakeKeyAndOrderFront(widget);
  }
}

void setApplicationDesktopServices(std::function<void()> install) {
  desktopServices() = std::move(install);
}

int NSApplicationMain(int argc, char** argv) {
  QApplication qapp(argc, argv);
  installWindowAccessibility();
  // Closing the last window leaves the program running; it ends only when told to.
  QApplication::setQuitOnLastWindowClosed(false);

  BundleRef bundle = NSMainBundle();
  std::string identifier = ustr::toUtf8(infoString(bundle, u"CFBundleIdentifier"));
  if (std::u16string name = infoString(bundle, u"CFBundleName"); !name.empty()) {
    QApplication::setApplicationName(qtText(name));
  }
  if (std::u16string version = infoString(bundle, u"CFBundleVersion"); !version.empty()) {
    QApplication::setApplicationVersion(qtText(version));
  }
  if (!identifier.empty()) {
    NSUserDefaults::setStandardDomain(identifier);
  } else if (bundle) {
    platformLog(bundle->bundlePath() +
                ": Info.plist has no CFBundleIdentifier; settings go under the program's name and "
                "a second launch starts a second instance");
  }

  SingleInstance instance;
  if (!identifier.empty() &&
      !claimSingleInstance(instance, identifier, NSApplicationHandleReopen)) {
    return 0;
  }

  if (bundle) {
    QApplication::setWindowIcon(
        NSWorkspace::sharedWorkspace().iconForFile(bundle->bundlePath())->icon());
  }
  if (auto& install = desktopServices()) install();
  for (auto steps = std::exchange(preInterfaceSteps(), {}); auto& step : steps) step();

  InterfaceContents contents = NSApplicationLoadMainInterface(bundle);
  for (const std::string& problem : contents.problems) platformLog(problem);
  if (!contents.topLevelWidget && contents.objects.empty()) {
    platformLog("cannot start: the main interface file could not be loaded");
    return 1;
  }
  // Saved frames and visibility win over the file's own placement; a window without saved state
  // shows as the file says.
  WindowRestoration restoration(identifier);
  restoration.addWindow(contents.topLevelWidget.get());
  if (restoration.restore().empty()) NSShowWindowsVisibleAtLaunch(contents);
  saveWindowsAtSessionEnd(restoration);

  NSApplication& app = NSApp();
  if (auto delegate = app.delegate()) delegate->applicationDidFinishLaunching(NSNotification{});
  if (app.isTerminating()) {
    restoration.finish();
    return 0;
  }
  int status = QApplication::exec();
  restoration.finish();
  return status;
}
