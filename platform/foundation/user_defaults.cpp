// SPDX-License-Identifier: GPL-3.0-or-later
// Standard user defaults on a property-list file.
#include "foundation/user_defaults.h"

#include "foundation/log.h"
#include "foundation/paths.h"

namespace {

// Creates one shared defaults object on first use and passes its reads and writes to a
// property-list store. The chosen domain is kept apart from the object, so it can be set before
// the object exists. Both live in function-local statics, which are built when first needed.
std::string& standardDomain() {
  static std::string domain;
  return domain;
}

std::unique_ptr<NSUserDefaults>& standardInstance() {
  static std::unique_ptr<NSUserDefaults> instance;
  return instance;
}

}  // namespace

NSUserDefaults& NSUserDefaults::standardUserDefaults() {
  auto& instance = standardInstance();
  if (!instance) {
    std::string domain = standardDomain();
    if (domain.empty()) domain = paths::executablePath().filename().string();
    if (domain.empty()) domain = "unknown";
    instance = std::make_unique<NSUserDefaults>(domain);
  }
  return *instance;
}

void NSUserDefaults::setStandardDomain(const std::string& domain) {
  standardDomain() = domain;
  // This destroys the current object, so references obtained earlier must not be used again. The
  // next call builds one for the new domain.
  standardInstance().reset();
}

NSUserDefaults::NSUserDefaults(const std::string& domain)
    : store_(paths::configHome() / (domain + ".plist")) {}

CFTypeRef NSUserDefaults::objectForKey(const std::u16string& key) {
  return store_.valueForKey(key);
}

CFArrayRef NSUserDefaults::arrayForKey(const std::u16string& key) {
  return cf::as<CFArray>(store_.valueForKey(key));
}

CFStringRef NSUserDefaults::stringForKey(const std::u16string& key) {
  return cf::as<CFString>(store_.valueForKey(key));
}

void NSUserDefaults::setValueForKey(CFTypeRef value, const std::u16string& key) {
  store_.setValueForKey(key, std::move(value));
  // The text is replaced on each write, so a success clears an earlier failure.
  lastWriteError_ = store_.write();
  if (!lastWriteError_.empty()) {
    platformLog("could not save settings to " + store_.file().string() + ": " + lastWriteError_);
  }
}
