// SPDX-License-Identifier: GPL-3.0-or-later
// The settings host "System Preferences": one instance per user; a pane bundle given on the
// command line is shown, by this instance or by the one already running, when it is in a pane
// folder, and is offered for installing when it is anywhere else.
#include <QApplication>
#include <QFileInfo>

#include "appkit/main_bundle.h"
#include "appkit/window.h"
#include "appkit/window_restoration.h"
#include "appkit/workspace.h"
#include "desktop/desktop_services.h"
#include "desktop/linux/xdg_opener.h"
#include "foundation/log.h"
#include "foundation/ustring.h"
#include "prefpane/host/host_channel.h"
#include "prefpane/host/host_window.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("System Preferences"));
  std::string pane;
  for (int i = 1; i < argc; ++i) {
    QString argument = QString::fromLocal8Bit(argv[i]);
    if (argument.startsWith(QLatin1Char('-'))) continue;  // Qt's own options were taken already
    pane = QFileInfo(argument).absoluteFilePath().toStdString();
    break;
  }

  if (PreferencesHostChannel::sendToRunningHost(pane)) return 0;

  // Panes open documents and addresses in the user's applications; they watch no other
  // application, so the rest of the desktop's services stays absent.
  installDesktopServices({.opener = makeXdgOpener()});

  PreferencesHostWindow window;
  PreferencesHostChannel channel;
  std::string error;
  if (!channel.listen(
          [&window](const std::string& path) {
            NSWindowMakeKeyAndOrderFront(&window);
            window.requestOpen(path);
          },
          &error)) {
    platformLog("cannot watch for a second launch of System Preferences: " + error);
  }
  std::string identifier;
  if (BundleRef bundle = NSMainBundle()) {
    QApplication::setWindowIcon(
        NSWorkspace::sharedWorkspace().iconForFile(bundle->bundlePath())->icon());
    if (auto id = cf::as<CFString>(bundle->objectForInfoDictionaryKey(u"CFBundleIdentifier"))) {
      identifier = ustr::toUtf8(id->value());
    }
  }
  // The window comes back where the user left it; hidden at quit or not, the host shows it, since
  // starting the host is asking for it. The pane asked for comes after, so that a question about
  // it has the window to stand over.
  WindowRestoration restoration(identifier);
  restoration.addWindow(&window);
  restoration.restore();
  window.show();
  window.requestOpen(pane);
  saveWindowsAtSessionEnd(restoration);
  int status = QApplication::exec();
  restoration.finish();
  return status;
}
