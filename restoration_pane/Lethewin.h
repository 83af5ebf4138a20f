// SPDX-License-Identifier: GPL-3.0-or-later
// Lethewin's principal class, the pane object the settings host creates; all the pane's work is
// done by the controller that its interface file makes.
#pragma once

#include "prefpane/preference_pane.h"

class Lethewin : public NSPreferencePane {
 public:
  void mainViewDidLoad() override {}
};
