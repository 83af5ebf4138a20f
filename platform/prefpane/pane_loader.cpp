// SPDX-License-Identifier: GPL-3.0-or-later
// The pane loader on dlopen and the interface loader.
#include "prefpane/pane_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "appkit/bundle_additions.h"
#include "foundation/ustring.h"

namespace {

std::u16string infoString(const BundleRef& bundle, const std::u16string& key) {
  auto value = bundle ? cf::as<CFString>(bundle->objectForInfoDictionaryKey(key)) : nullptr;
  return value ? value->value() : std::u16string();
}

void sendIfAnswered(const ClassRegistry& registry, const ObjectRef& object, const char* selector) {
  if (!object) return;
  if (const ActionDescription* action = registry.actionOfClass(object->className, selector)) {
    action->perform(*object, nullptr);
  }
}

}  // namespace

bool loadPreferencePaneCode(const BundleRef& bundle, ClassRegistry& registry, std::string* error) {
  auto fail = [error](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  if (!bundle) return fail("not a pane bundle");
  std::u16string executable = infoString(bundle, u"CFBundleExecutable");
  if (executable.empty() || executable.find(u'/') != std::u16string::npos) {
    return fail("Info.plist names no library (CFBundleExecutable)");
  }
  std::string library = bundle->bundlePath() + "/Contents/Linux/" + ustr::toUtf8(executable);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(library, ec)) {
    return fail("the pane's library " + library + " is missing");
  }
  // Opening a library again hands back the one loaded. RTLD_NOW: a symbol the host lacks is
  // reported here, not as a crash later.
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    return fail("the pane's library cannot be loaded: " +
                std::string(reason ? reason : "unknown error"));
  }
  auto registerClasses =
      reinterpret_cast<PaneRegisterClassesFunction>(::dlsym(handle, kPaneRegisterClassesSymbol));
  if (!registerClasses) {
    ::dlclose(handle);
    return fail(std::string("the pane's library exports no ") + kPaneRegisterClassesSymbol);
  }
  // The library registers into a registry of its own first, so that a class another bundle
  // already defines is refused before anything of this bundle is registered.
  ClassRegistry scratch;
  registerPlatformPaneClasses(scratch);
  std::vector<std::string> platformNames = scratch.classNames();
  std::set<std::string> platformClasses(platformNames.begin(), platformNames.end());
  registerClasses(scratch);
  std::vector<std::string> added;
  for (const std::string& name : scratch.classNames()) {
    if (platformClasses.count(name)) continue;
    BundleRef owner = NSBundleForClass(name);
    bool ours = owner && owner->bundlePath() == bundle->bundlePath();
    if (registry.classNamed(name) && !ours) {
      scratch = ClassRegistry();  // holds the library's functions: let go of them first
      ::dlclose(handle);
      return fail("the class " + name + " is already defined" +
                  (owner ? " by " + owner->bundlePath() : std::string()));
    }
    added.push_back(name);
  }
  registerPlatformPaneClasses(registry);
  for (const std::string& name : added) {
    registry.registerClass(*scratch.classNamed(name));
    setBundleForClass(name, bundle);
  }
  return true;
}

LoadedPane instantiatePreferencePane(const BundleRef& bundle, const ClassRegistry& registry) {
  LoadedPane loaded;
  loaded.bundle = bundle;
  if (!bundle) {
    loaded.error = "not a pane bundle";
    return loaded;
  }
  std::string principal = ustr::toUtf8(infoString(bundle, u"NSPrincipalClass"));
  if (principal.empty()) {
    loaded.error = "Info.plist names no principal class (NSPrincipalClass)";
    return loaded;
  }
  if (!registry.classNamed(principal)) {
    loaded.error = "the principal class " + principal + " is not defined by the pane's library";
    return loaded;
  }
  if (!registry.isKindOfClass(principal, "NSPreferencePane")) {
    loaded.error = "the principal class " + principal + " is not a preference pane";
    return loaded;
  }
  std::string reason;
  loaded.paneObject = registry.instantiate(principal, &reason);
  loaded.pane = loaded.paneObject ? preferencePaneOf(*loaded.paneObject) : nullptr;
  if (!loaded.pane) {
    loaded.error = "the principal class " + principal + " cannot be made" +
                   (reason.empty() ? std::string() : ": " + reason);
    return loaded;
  }
  loaded.pane->setBundle(bundle);

  std::u16string nib = infoString(bundle, u"NSMainNibFile");
  std::string path = nib.empty() ? std::string() : bundle->pathForResource(nib, u"ui");
  if (path.empty()) {
    loaded.error = nib.empty() ? "Info.plist names no main interface file (NSMainNibFile)"
                               : "the interface file " + ustr::toUtf8(nib) + ".ui is missing";
    return loaded;
  }
  loaded.contents = loadInterfaceFile(path, loaded.paneObject, registry);
  if (!loaded.contents.topLevelWidget) {
    loaded.error = "the interface file cannot be loaded";
    for (const std::string& problem : loaded.contents.problems) loaded.error += "\n" + problem;
    return loaded;
  }
  loaded.warnings = loaded.contents.problems;
  loaded.pane->setMainView(loaded.contents.topLevelWidget.get());
  // Every outlet is connected by now; each object wakes in file order, the pane last.
  for (const auto& [name, object] : loaded.contents.objects) {
    sendIfAnswered(registry, object, "awakeFromNib");
  }
  sendIfAnswered(registry, loaded.paneObject, "awakeFromNib");
  loaded.pane->mainViewDidLoad();
  return loaded;
}

LoadedPane loadPreferencePane(const std::string& path, ClassRegistry& registry) {
  BundleRef bundle = NSBundle::bundleWithPath(path);
  std::string error;
  if (!bundle) {
    LoadedPane loaded;
    loaded.error = path + " is not a folder";
    return loaded;
  }
  if (!loadPreferencePaneCode(bundle, registry, &error)) {
    LoadedPane loaded;
    loaded.bundle = bundle;
    loaded.error = error;
    return loaded;
  }
  return instantiatePreferencePane(bundle, registry);
}
