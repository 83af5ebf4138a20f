// SPDX-License-Identifier: GPL-3.0-or-later
// Building a record from a bundle identifier.
#include "LethewinApp.h"

#include "NSURLAdditions.h"
#include "appkit/workspace.h"
#include "foundation/bundle.h"
#include "foundation/file_manager.h"
#include "foundation/log.h"

LethewinAppRef LethewinApp::initWithBundeID(const CFStringRef& identifier) {
  auto record = std::make_shared<LethewinApp>();
  record->setBundleID(identifier);
  BundleRef bundle = identifier ? NSBundle::bundleWithIdentifier(identifier->value()) : nullptr;
  record->setAppURL(bundle ? bundle->bundleURL() : nullptr);
  std::string path = bundle ? bundle->bundleURL()->path() : std::string();
  record->setAppName(
      path.empty() ? nullptr : cf::string(NSFileManager::defaultManager().displayNameAtPath(path)));
  record->setAppIcon(NSWorkspace::sharedWorkspace().iconForFile(path));
  record->setRestoreURL(NSURLAdditions::restoreFolderForApp(identifier));

  NSLog(u"ID:" + cf::describe(record->bundleID()) + u" - URL:" + cf::describe(record->appURL()) +
        u" - Name:" + cf::describe(record->appName()) + u" - Icon:" +
        cf::describe(record->appIcon()) + u" - RestoreURL:" + cf::describe(record->restoreURL()));
  return record;
}
