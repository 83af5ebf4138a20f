// The workspace on xdg-open.
#include "appkit/workspace.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

#include "appkit/workspace_bundles.h"

NSWorkspace& NSWorkspace::sharedWorkspace() {
  static NSWorkspace workspace;
  return workspace;
}

bool NSWorkspace::openURL(const CFURLRef& url) {
  if (!url) return false;
  if (std::optional<bool> opened = workspacebundles::openPaneBundle(url)) return *opened;
  // A detached process is reaped by init, so nothing here waits for the opener.
  return QProcess::startDetached(QStringLiteral("xdg-open"),
                                 {QString::fromStdString(url->absoluteString())});
}

bool NSWorkspace::launchApplicationAtPath(const std::string& bundlePath) {
  return workspacebundles::launchApplication(bundlePath);
}
