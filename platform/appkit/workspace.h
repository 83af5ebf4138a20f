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
  // A local pane bundle (.prefPane) opens in the settings host, a local application bundle
  // (.app with its executable in Contents/Linux/) starts; everything else goes to xdg-open.
  // Each is started directly (never through a shell). Returns whether it could be started;
  // what it then does is its own affair.
  bool openURL(const CFURLRef& url);

  // The icon of a file: a bundle's own icon resource (CFBundleIconFile in its Info.plist), else
  // a generic application icon for a bundle and a generic file icon for anything else, a missing
  // file or an empty path included. An application's desktop entry gives the application's icon.
  // Never absent.
  NSImageRef iconForFile(const std::string& path);
  // An installed application's icon: its Icon from the user's icon theme (when Qt knows one), else
  // from the hicolor theme or the pixmaps folders, or the image file it names; else the generic
  // application icon. Never absent.
  NSImageRef iconForApplication(const DesktopEntry& entry);
  // The path of the application bundle with that identifier (NSBundle's lookup), or empty.
  std::string absolutePathForAppBundleWithIdentifier(const std::u16string& identifier);
};
