// SPDX-License-Identifier: GPL-3.0-or-later
// Opening pane bundles and launching applications: their executables are started by the
// program's opener, directly and detached.
#include "appkit/workspace_bundles.h"

#include <filesystem>
#include <vector>

#include "appkit/desktop_opener.h"
#include "foundation/bundle.h"
#include "foundation/install_layout.h"
#include "foundation/log.h"
#include "foundation/ustring.h"

namespace workspace_bundles {
namespace {

bool hasExtension(const std::string& path, const char* extension) {
  std::filesystem::path p(path);
  if (p.filename().empty()) p = p.parent_path();
  return p.extension() == extension;
}

bool start(const std::string& executable, const std::vector<std::string>& arguments) {
  std::shared_ptr<DesktopOpener> opener = DesktopOpener::shared();
  if (!opener) {
    platformLog("cannot start " + executable + ": the program has no desktop opener");
    return false;
  }
  if (opener->startExecutable(executable, arguments)) return true;
  platformLog("cannot start " + executable);
  return false;
}

}  // namespace

std::string preferencesHostBundlePath() {
  return (install_layout::current().helpers / "System Preferences.app").string();
}

std::string bundleExecutablePath(const std::string& bundlePath) {
  BundleRef bundle = NSBundle::bundleWithPath(bundlePath);
  auto name = bundle ? cf::as<CFString>(bundle->objectForInfoDictionaryKey(u"CFBundleExecutable"))
                     : nullptr;
  if (!name || name->value().empty() || name->value().find(u'/') != std::u16string::npos) {
    return {};
  }
  std::string executable = bundlePath + "/Contents/Linux/" + ustr::toUtf8(name->value());
  std::error_code ec;
  return std::filesystem::is_regular_file(executable, ec) ? executable : std::string();
}

std::optional<bool> openPaneBundle(const CFURLRef& url) {
  if (!url || !url->isFileURL()) return std::nullopt;
  std::string path = url->path();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::error_code ec;
  if (!hasExtension(path, ".prefPane") || !std::filesystem::is_directory(path, ec)) {
    return std::nullopt;
  }
  std::string host = bundleExecutablePath(preferencesHostBundlePath());
  if (host.empty()) {
    platformLog("cannot open " + path + ": the settings host is not installed at " +
                preferencesHostBundlePath());
    return false;
  }
  // The host decides whether the pane may run: it loads only those of its pane folders.
  return start(host, {path});
}

bool launchApplication(const std::string& bundlePath) {
  std::string executable = bundleExecutablePath(bundlePath);
  if (executable.empty()) {
    platformLog("cannot launch " + bundlePath + ": it names no executable in Contents/Linux");
    return false;
  }
  return start(executable, {});
}

}  // namespace workspace_bundles
