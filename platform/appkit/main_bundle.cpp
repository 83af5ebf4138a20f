// The main bundle, from the executable's location.
#include "appkit/main_bundle.h"

#include <optional>

#include "foundation/paths.h"

namespace {

std::optional<NSBundleRef>& mainBundle() {
  static std::optional<NSBundleRef> bundle;
  return bundle;
}

}  // namespace

NSBundleRef NSBundleContainingExecutable(const std::filesystem::path& executable) {
  std::filesystem::path code = executable.parent_path();
  std::filesystem::path contents = code.parent_path();
  if (executable.filename().empty() || code.filename() != "Linux" ||
      contents.filename() != "Contents") {
    return nullptr;
  }
  return NSBundle::bundleWithPath(contents.parent_path().string());
}

NSBundleRef NSMainBundle() {
  auto& bundle = mainBundle();
  if (!bundle) bundle = NSBundleContainingExecutable(paths::executablePath());
  return *bundle;
}

void NSSetMainBundleForTesting(NSBundleRef bundle) { mainBundle() = std::move(bundle); }
