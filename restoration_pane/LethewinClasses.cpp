// SPDX-License-Identifier: GPL-3.0-or-later
// Lethewin's classes in the class registry, and the entry the settings host calls when it loads
// the pane bundle's library.
#include "Lethewin.h"
#include "LethewinController.h"

namespace {

using Builder = ClassBuilder<LethewinController>;

// An outlet to one of the file's objects of a given class.
OutletDescription arrayControllerOutlet() {
  return {"activeAppsArrayController", "NSArrayController",
          [](ObjectInstance& self, const OutletValue& value) {
            if (!value.object) return;
            Builder::objectOf(self).setActiveAppsArrayController(
                std::static_pointer_cast<NSArrayController>(value.object->object));
          }};
}

}  // namespace

void LethewinRegisterClasses(ClassRegistry& registry) {
  registerPlatformPaneClasses(registry);
  registry.registerClass(preferencePaneClass<Lethewin>("Lethewin"));

  ClassDescription controller =
      Builder("LethewinController")
          .superclass("NSObject")
          .outlet("aboutText", &LethewinController::setAboutText)
          .outlet("aboutSheet", &LethewinController::setAboutSheet)
          .outlet("activeAppsTableView", &LethewinController::setActiveAppsTableView)
          .outlet("versionStringField", &LethewinController::setVersionStringField)
          .action("addApp:", &LethewinController::addApp)
          .action("removeApp:", &LethewinController::removeApp)
          .action("about:", &LethewinController::about)
          .action("aboutOK:", &LethewinController::aboutOK)
          .action("sendFeedback:", &LethewinController::sendFeedback)
          .build();
  controller.outlets.push_back(arrayControllerOutlet());
  controller.actions.push_back({"awakeFromNib", [](ObjectInstance& self, QObject*) {
                                  Builder::objectOf(self).awakeFromNib();
                                }});
  registry.registerClass(std::move(controller));
}

extern "C" __attribute__((visibility("default"))) void NSPreferencePaneRegisterClasses(
    ClassRegistry& registry) {
  LethewinRegisterClasses(registry);
}
