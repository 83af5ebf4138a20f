// SPDX-License-Identifier: GPL-3.0-or-later
// What a program needs of the desktop beyond the application framework, as one set: the
// accessibility backend, the source of the global event monitors, the screen list, the sound
// output, the desktop notifier, the speech synthesizer and the opener of URLs and programs. A
// program's main chooses the set (the
// real Linux desktop, see linux_desktop.h, or an in-memory one) and installs it in one call; a test
// holds its set in a ScopedDesktopServices.
#pragma once

#include <memory>

#include "accessibility/ax.h"
#include "appkit/desktop_opener.h"
#include "appkit/event.h"
#include "appkit/screen.h"
#include "appkit/sound.h"
#include "desktop/notifications.h"
#include "desktop/speech.h"

// Name only the members a set has, the rest stay absent: {.accessibility = backend}.
struct DesktopServices {
  std::shared_ptr<AccessibilityBackend> accessibility = nullptr;
  std::unique_ptr<GlobalEventSource> events = nullptr;
  NSScreen::Provider screens = nullptr;
  std::shared_ptr<SoundOutput> sound = nullptr;
  std::shared_ptr<DesktopNotifier> notifications = nullptr;
  std::shared_ptr<SpeechSynthesizer> speech = nullptr;
  std::shared_ptr<DesktopOpener> opener = nullptr;
};

// Makes the set the program's services, each replacing the one installed before; an absent member
// leaves that service absent (its requests fail, no screen is listed, no sound plays, nothing is
// notified, said, opened or started). Call on the main thread, before the first global monitor is
// installed.
void installDesktopServices(DesktopServices services);

// Installs a set for as long as it lives, for tests: when it ends, every global monitor is removed
// and the services installed before it come back, however the test ended.
class ScopedDesktopServices {
 public:
  explicit ScopedDesktopServices(DesktopServices services);
  ~ScopedDesktopServices();
  ScopedDesktopServices(const ScopedDesktopServices&) = delete;
  ScopedDesktopServices& operator=(const ScopedDesktopServices&) = delete;

 private:
  DesktopServices previous_;
};
