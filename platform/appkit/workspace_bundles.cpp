// Opening local bundles: started directly with QProcess (never through a shell), detached so
// that nothing here waits for them.
#include "appkit/workspace_bundles.h"

#include <QProcess>
#include <QStringList>
#include <filesystem>

#include "foundation/bundle.h"
#include "foundation/install_layout.h"
#include "foundation/log.h"
#include "foundation/ustring.h"

namespace workspacebundles {
namespace {

bool hasExtension(const std::string& path, const char* extension) {
  std::filesystem::path p(path);
  if (p.filename().empty()) p = p.parent_path();
  return p.extension() == extension;
}

bool start(const std::string& executable, const QStringList& arguments) {
  if (QProcess::startDetached(QString::fromStdString(executable), arguments)) return true;
  platformLog("cannot start " + executable);
  return false;
}

}  // namespace

std::string preferencesHostBundlePath() {
  return (installlayout::current().helpers / "System Preferences.app").string();
}

std::string bundleExecutablePath(const std::string& bundlePath) {
  NSBundleRef bundle = NSBundle::bundleWithPath(bundlePath);
  auto name = bundle ? cf::as<CFString>(bundle->objectForInfoDictionaryKey(u"CFBundleExecutable"))
                     : nullptr;
  if (!name || name->value().empty() || name->value().find(u'/') != std::u16string::npos) {
    return {};
  }
  std::string executable = bundlePath + "/Contents/Linux/" + ustr::toUtf8(name->value());
  std::error_code ec;
  return std::filesystem::is_regular_file(executable, ec) ? executable : std::string();
}

std::optional<bool> openLocalBundle(const CFURLRef& url) {
  if (!url || !url->isFileURL()) return std::nullopt;
  std::string path = url->path();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) return std::nullopt;
  if (hasExtension(path, ".prefPane")) {
    std::string host = bundleExecutablePath(preferencesHostBundlePath());
    if (host.empty()) {
      platformLog("cannot open " + path + ": the settings host is not installed at " +
                  preferencesHostBundlePath());
      return false;
    }
    return start(host, {QString::fromStdString(path)});
  }
  if (hasExtension(path, ".app")) {
    std::string executable = bundleExecutablePath(path);
    if (executable.empty()) return std::nullopt;  // not one of ours: the desktop may know it
    return start(executable, {});
  }
  return std::nullopt;
}

}  // namespace workspacebundles
