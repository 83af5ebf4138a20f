// SPDX-License-Identifier: GPL-3.0-or-later
// The pane class's entry and the record of which instances are panes.
#include "prefpane/preference_pane.h"

#include <mutex>

namespace {

struct PaneRecord {
  std::weak_ptr<ObjectInstance> instance;
  NSPreferencePane* pane;
};

std::mutex& recordsMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<const ObjectInstance*, PaneRecord>& records() {
  static std::map<const ObjectInstance*, PaneRecord> panes;
  return panes;
}

}  // namespace

void registerPlatformPaneClasses(ClassRegistry& registry) {
  ClassDescription description;
  description.name = "NSPreferencePane";
  description.superclassName = "NSObject";
  description.actions.push_back({"mainViewDidLoad", [](ObjectInstance& self, QObject*) {
                                   if (NSPreferencePane* pane = preferencePaneOf(self)) {
                                     pane->mainViewDidLoad();
                                   }
                                 }});
  registry.registerClass(std::move(description));
}

void rememberPreferencePane(const ObjectRef& instance, NSPreferencePane* pane) {
  std::lock_guard lock(recordsMutex());
  // An address may be reused by a later instance: drop records whose instance has gone.
  std::erase_if(records(), [](const auto& entry) { return entry.second.instance.expired(); });
  records()[instance.get()] = PaneRecord{instance, pane};
}

NSPreferencePane* preferencePaneOf(const ObjectInstance& instance) {
  std::lock_guard lock(recordsMutex());
  auto it = records().find(&instance);
  if (it == records().end() || it->second.instance.expired()) return nullptr;
  return it->second.pane;
}
