// SPDX-License-Identifier: GPL-3.0-or-later
// The application object and its delegate protocol.
#pragma once

#include <memory>

// The launch-finished call receives a notification whose contents are not consulted.
#include "foundation/notification_center.h"

class NSApplication;

class NSApplicationDelegate {
 public:
  virtual ~NSApplicationDelegate() = default;
  virtual void applicationDidFinishLaunching(const NSNotification& /*notification*/) {}
  // The user reopened the running application; answers whether the platform should do its own
  // reopen handling (there is none here).
  virtual bool applicationShouldHandleReopenHasVisibleWindows(NSApplication& /*app*/,
                                                              bool /*flag*/) {
    return true;
  }
};

class NSApplication {
 public:
  static NSApplication& sharedApplication();

  void setDelegate(std::shared_ptr<NSApplicationDelegate> delegate);
  const std::shared_ptr<NSApplicationDelegate>& delegate() const noexcept { return delegate_; }

  // Ends the program: the event loop stops as soon as it runs (at once when it is running).
  void terminate(const void* sender);
  bool isTerminating() const noexcept { return terminating_; }

  // Tests start each case with a fresh application state.
  void resetForTesting();

 private:
  std::shared_ptr<NSApplicationDelegate> delegate_;
  bool terminating_ = false;
};

inline NSApplication& NSApp() { return NSApplication::sharedApplication(); }
