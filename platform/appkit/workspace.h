// SPDX-License-Identifier: GPL-3.0-or-later
// The workspace: opening URLs in the user's preferred application, icons, applications by
// identifier.
#pragma once

#include <string>

#include "appkit/image.h"
#include "foundation/cftypes.h"
#include "foundation/desktop_entries.h"

class NSWorkspace {
 public:
  static NSWorkspace& sharedWorkspace();
  // Opens a document, folder or web address in the user's applications: a local pane bundle
  // (.prefPane) in the settings host, which shows it only from a pane folder and asks before
  // installing one from anywhere else; everything else, application bundles included, through
  // the program's opener (desktop_opener.h), which asks the desktop. Nothing inside a bundle is
  // ever started here, since the URL may come from a document or a script. Returns whether the
  // request could be made, logged when not; what the application then does is its own affair.
  bool openURL(const CFURLRef& url);
  // Starts an application bundle's executable (Contents/Linux/<CFBundleExecutable>) with no
  // arguments, detached. For the desktop's own launching of an application the user chose to
  // run, never for a URL that a document or script handed over. Started by the program's opener.
  // False, logged, when the bundle names no executable that exists or it cannot be started.
  bool launchApplicationAtPath(const std::string& bundlePath);

  // The icon of a file: a bundle's own icon resource (CFBundleIconFile in its Info.plist), else
  // a generic application icon for a bundle and a generic file icon for anything else, a missing
  // file or an empty path included. An application's desktop entry gives the application's icon.
  // Never absent.
  ImageRef iconForFile(const std::string& path);
  // An installed application's icon: its Icon from the user's icon theme (when Qt knows one), else
  // from the hicolor theme or the pixmaps folders, or the image file it names; else the generic
  // application icon. Never absent.
  ImageRef iconForApplication(const DesktopEntry& entry);
  // The path of the application bundle with that identifier (NSBundle's lookup), or empty.
  std::string absolutePathForAppBundleWithIdentifier(const std::u16string& identifier);
};
