// SPDX-License-Identifier: GPL-3.0-or-later
// The platform's accessibility pane: one switch, "Enable access for assistive devices", bound to
// the desktop's assistive-access switch (accessibility/assistive_access.h). It reads the
// switch, sets it when the user flips it, and follows changes made elsewhere; nothing it asks
// blocks the window.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QObject>
#include <QPointer>

#include "accessibility/assistive_access.h"
#include "prefpane/preference_pane.h"

class AccessibilityPane : public NSPreferencePane {
 public:
  AccessibilityPane() = default;
  ~AccessibilityPane() override;

  void setAccessSwitch(QCheckBox* accessSwitch) { accessSwitch_ = accessSwitch; }
  void setStatusField(QLabel* field) { statusField_ = field; }

  void awakeFromNib();
  void toggleAccess(QObject* sender);

  AssistiveAccessSwitch* watcher() const { return watcher_; }

 private:
  void show(bool enabled);

  QPointer<QCheckBox> accessSwitch_;
  QPointer<QLabel> statusField_;
  QPointer<AssistiveAccessSwitch> watcher_;
};

// Registers the pane class "AccessibilityPane".
void AccessibilityPaneRegisterClasses(ClassRegistry& registry);
