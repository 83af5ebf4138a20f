// SPDX-License-Identifier: GPL-3.0-or-later
// Desktop notifications: a short message that the desktop shows for a moment, one at a time for
// each program, a new one taking the place of the one before. The program's set of desktop
// services brings the notifier (freedesktop_notifier.h on the real desktop); with none, nothing
// is shown.
#pragma once

#include <memory>
#include <string>

class DesktopNotifier {
 public:
  virtual ~DesktopNotifier() = default;
  // Shows a notification in place of the one this notifier showed before, and returns at once:
  // the desktop is asked in the background. A failure is logged, never shown.
  virtual void notify(const std::u16string& summary, const std::u16string& body) = 0;

  // The program's notifier, absent when it has none. Main thread only.
  static std::shared_ptr<DesktopNotifier> shared();
  static void setShared(std::shared_ptr<DesktopNotifier> notifier);
};
