// SPDX-License-Identifier: GPL-3.0-or-later
// Preference domains, each on one settings file.
#include "foundation/preferences.h"

#include <map>
#include <memory>

#include "foundation/paths.h"
#include "foundation/plist_store.h"
#include "foundation/ustring.h"

// Serves preference values from one property-list store per domain file. Getting, setting and
// synchronizing all reach their store through domainFor, which checks the name and creates the
// store on first use. The stores sit in a static map until the program ends, so values set in one
// call are there for the next, and they reach the disk only through a synchronize.
const CFStringRef kCFPreferencesCurrentUser = cf::string(u"kCFPreferencesCurrentUser");
const CFStringRef kCFPreferencesAnyUser = cf::string(u"kCFPreferencesAnyUser");
const CFStringRef kCFPreferencesCurrentHost = cf::string(u"kCFPreferencesCurrentHost");
const CFStringRef kCFPreferencesAnyHost = cf::string(u"kCFPreferencesAnyHost");

namespace {

bool isDomainName(const CFStringRef& domain) {
  if (!domain) return false;
  const std::u16string& name = domain->value();
  // The length 2 is given explicitly so that the set contains the NUL; built from the literal
  // alone, the view would end after the slash.
  return !name.empty() && name != u"." && name != u".." &&
         name.find_first_of(std::u16string_view(u"/\0", 2)) == std::u16string::npos;
}

// Absent names match nothing, not even each other, so leaving out the user or host makes a
// synchronize fail.
bool sameName(const CFStringRef& a, const CFStringRef& b) {
  return a && b && a->value() == b->value();
}

struct Domain {
  explicit Domain(std::filesystem::path file) : store(std::move(file)) {}
  PlistStore store;
};

// The domain under the current configuration folder. Domains are kept by file, so a program (or
// test) that changes its configuration folder gets the domain's file there.
Domain* domainFor(const CFStringRef& name) {
  if (!isDomainName(name)) return nullptr;
  static std::map<std::string, std::unique_ptr<Domain>> domains;
  std::filesystem::path file = paths::configHome() / (ustr::toUtf8(name->value()) + ".plist");
  // Inserts an empty pointer for a new file, filled on the next line. If the configuration folder
  // moves from /a to /b, the same name gets a second store, and the one for /a keeps its unsaved
  // values.
  auto& domain = domains[file.string()];
  if (!domain) domain = std::make_unique<Domain>(file);
  return domain.get();
}

}  // namespace

CFTypeRef CFPreferencesCopyAppValue(const CFStringRef& key, const CFStringRef& applicationID) {
  Domain* domain = domainFor(applicationID);
  if (!domain || !key) return nullptr;
  return domain->store.valueForKey(key->value());
}

void CFPreferencesSetAppValue(const CFStringRef& key, const CFTypeRef& value,
                              const CFStringRef& applicationID) {
  Domain* domain = domainFor(applicationID);
  if (!domain || !key) return;
  domain->store.setValueForKey(key->value(), value);
}

bool CFPreferencesSynchronize(const CFStringRef& applicationID, const CFStringRef& userName,
                              const CFStringRef& hostName, std::string* failure) {
  auto fail = [&](std::string reason) {
    if (failure) *failure = std::move(reason);
    return false;
  };
  // Tested before domainFor, so a refused user or host creates no store.
  if (!sameName(userName, kCFPreferencesCurrentUser) ||
      !sameName(hostName, kCFPreferencesAnyHost)) {
    return fail("only the current user's preferences for any host are kept");
  }
  Domain* domain = domainFor(applicationID);
  if (!domain) {
    return fail("not a preference domain name: " + ustr::toUtf8(cf::describe(applicationID)));
  }
  // Without changes nothing is written: the file stays exactly as another writer left it.
  if (!domain->store.hasChanges()) return true;
  std::string error = domain->store.write();
  // The store reports success as an empty string; any other text is the reason.
  if (!error.empty()) return fail("cannot write " + domain->store.file().string() + ": " + error);
  return true;
}
