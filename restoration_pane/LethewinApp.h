// SPDX-License-Identifier: GPL-3.0-or-later
// The record of one managed application: its bundle identifier, which is what the store keeps,
// and what is derived from it: the bundle's location, the name and icon the list shows, and the
// restoration folder that removing the application unlocks.
#pragma once

#include <atomic>
#include <memory>

#include "LethewinFolderLock.h"
#include "appkit/image.h"
#include "foundation/cftypes.h"

class LethewinApp;
using LethewinAppRef = std::shared_ptr<LethewinApp>;

class LethewinApp {
 public:
  // A record whose five values are all absent.
  LethewinApp() = default;
  LethewinApp(const LethewinApp&) = delete;
  LethewinApp& operator=(const LethewinApp&) = delete;

  // A record with every value derived from the identifier, logged as one line. When no bundle
  // has the identifier, the URL and name are absent and the icon is the generic file icon; the
  // restoration folder is still looked up.
  static LethewinAppRef initWithBundeID(const CFStringRef& identifier);

  // Each accessor is atomic; a setter keeps the very value given (no copy), absent included.
  CFStringRef appName() const { return appName_.load(); }
  void setAppName(CFStringRef value) { appName_.store(std::move(value)); }
  CFStringRef bundleID() const { return bundleID_.load(); }
  void setBundleID(CFStringRef value) { bundleID_.store(std::move(value)); }
  ImageRef appIcon() const { return appIcon_.load(); }
  void setAppIcon(ImageRef value) { appIcon_.store(std::move(value)); }
  CFURLRef appURL() const { return appURL_.load(); }
  void setAppURL(CFURLRef value) { appURL_.store(std::move(value)); }
  CFURLRef restoreURL() const { return restoreURL_.load(); }
  void setRestoreURL(CFURLRef value) { restoreURL_.store(std::move(value)); }
  // What the restoration folder was when last read (the pane reads it when it shows and after
  // each add); not stored, and no part of the record's identity.
  LethewinFolderLock::State restoreState() const { return restoreState_.load(); }
  void setRestoreState(LethewinFolderLock::State value) { restoreState_.store(value); }

 private:
  std::atomic<CFStringRef> appName_;
  std::atomic<CFStringRef> bundleID_;
  std::atomic<ImageRef> appIcon_;
  std::atomic<CFURLRef> appURL_;
  std::atomic<CFURLRef> restoreURL_;
  std::atomic<LethewinFolderLock::State> restoreState_{LethewinFolderLock::State::noSavedState};
};
