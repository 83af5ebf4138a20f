// The application main on QApplication.
#include "appkit/application_main.h"

#include <QApplication>

namespace {

std::function<std::shared_ptr<NSApplicationDelegate>()>& delegateFactory() {
  static std::function<std::shared_ptr<NSApplicationDelegate>()> factory;
  return factory;
}

}  // namespace

void NSApplicationRegisterDelegateClass(
    std::function<std::shared_ptr<NSApplicationDelegate>()> factory) {
  delegateFactory() = std::move(factory);
}

int NSApplicationMain(int argc, char** argv) {
  QApplication app(argc, argv);
  // Closing the last window leaves the program running; it ends only when told to.
  QApplication::setQuitOnLastWindowClosed(false);
  NSApplication& nsApp = NSApplication::sharedApplication();
  if (auto& factory = delegateFactory()) nsApp.setDelegate(factory());
  if (auto delegate = nsApp.delegate()) delegate->applicationDidFinishLaunching(NSNotification{});
  if (nsApp.isTerminating()) return 0;
  return QApplication::exec();
}
