// SPDX-License-Identifier: GPL-3.0-or-later
// The accessibility pane: its switch and status line.
#include "accessibility_pane.h"

// Deleting the watcher also ends the connections whose lambdas hold a pointer to this pane.
AccessibilityPane::~AccessibilityPane() { delete watcher_.data(); }

void AccessibilityPane::awakeFromNib() {
  watcher_ = new AssistiveAccessSwitch();
  QObject::connect(watcher_, &AssistiveAccessSwitch::enabledChanged, watcher_,
                   [this](bool enabled) { show(enabled); });
  QObject::connect(watcher_, &AssistiveAccessSwitch::failed, watcher_,
                   [this](const QString& reason) {
                     if (statusField_) {
                       statusField_->setText(
                           QObject::tr("The accessibility bus cannot be reached: %1").arg(reason));
                     }
                   });
  if (accessSwitch_) accessSwitch_->setEnabled(false);  // until the bus has answered
  watcher_->refresh();
}

void AccessibilityPane::show(bool enabled) {
  if (accessSwitch_) {
    // A value has arrived from the bus, so the switch disabled in awakeFromNib can be used.
    accessSwitch_->setEnabled(true);
    accessSwitch_->setChecked(enabled);
  }
  if (statusField_) {
    statusField_->setText(enabled ? QObject::tr("Assistive applications can use this session.")
                                  : QObject::tr("Assistive applications are turned off."));
  }
}

void AccessibilityPane::toggleAccess(QObject* /*sender*/) {
  if (!accessSwitch_ || !watcher_) return;
  // Sends the state the switch already shows, so it must have changed before this action runs.
  watcher_->setEnabled(accessSwitch_->isChecked());
}

void AccessibilityPaneRegisterClasses(ClassRegistry& registry) {
  registerPlatformPaneClasses(registry);
  using Builder = ClassBuilder<AccessibilityPane>;
  ClassDescription pane = preferencePaneClass<AccessibilityPane>("AccessibilityPane");
  ClassDescription members = Builder("AccessibilityPane")
                                 .outlet("accessSwitch", &AccessibilityPane::setAccessSwitch)
                                 .outlet("statusField", &AccessibilityPane::setStatusField)
                                 .action("toggleAccess:", &AccessibilityPane::toggleAccess)
                                 .build();
  pane.outlets = members.outlets;
  pane.actions.insert(pane.actions.end(), members.actions.begin(), members.actions.end());
  pane.actions.push_back({"awakeFromNib", [](ObjectInstance& self, QObject*) {
                            Builder::objectOf(self).awakeFromNib();
                          }});
  registry.registerClass(std::move(pane));
}

extern "C" __attribute__((visibility("default"))) void NSPreferencePaneRegisterClasses(
    ClassRegistry& registry) {
  AccessibilityPaneRegisterClasses(registry);
}
