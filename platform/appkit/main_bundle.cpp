// SPDX-License-Identifier: GPL-3.0-or-later
// The main bundle, from the executable's location.
#include "appkit/main_bundle.h"

#include <optional>

#include "foundation/paths.h"

namespace {

std::optional<BundleRef>& mainBundle() {
  static std::optional<BundleRef> bundle;
  return bundle;
}

}  // namespace

BundleRef bundleContainingExecutable(const std::filesystem::path& executable) {
  std::filesystem::path code = executable.parent_path();
  std::filesystem::path contents = code.parent_path();
  if (executable.filename().empty() || code.filename() != "Linux" ||
      contents.filename() != "Contents") {
    return nullptr;
  }
  return NSBundle::bundleWithPath(contents.parent_path().string());
}

BundleRef NSMainBundle() {
  auto& bundle = mainBundle();
  if (!bundle) bundle = bundleContainingExecutable(paths::executablePath());
  return *bundle;
}

void setMainBundleForTesting(BundleRef bundle) { mainBundle() = std::move(bundle); }
