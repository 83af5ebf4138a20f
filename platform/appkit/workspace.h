// The workspace: opening URLs in the user's preferred application.
#pragma once

#include "foundation/cftypes.h"

class NSWorkspace {
 public:
  static NSWorkspace& sharedWorkspace();
  // Hands the URL to xdg-open, started directly (never through a shell). Returns whether the
  // opener could be started; what it then does is its own affair.
  bool openURL(const CFURLRef& url);
};
