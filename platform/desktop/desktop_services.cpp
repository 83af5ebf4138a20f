// SPDX-License-Identifier: GPL-3.0-or-later
// Installing and restoring the desktop services.
#include "desktop/desktop_services.h"

void installDesktopServices(DesktopServices services) {
  AXSetBackend(std::move(services.accessibility));
  global_events::setSource(std::move(services.events));
  NSScreen::setProvider(std::move(services.screens));
  NSSound::setOutput(std::move(services.sound));
  DesktopNotifier::setShared(std::move(services.notifications));
  SpeechSynthesizer::setShared(std::move(services.speech));
  DesktopOpener::setShared(std::move(services.opener));
}

ScopedDesktopServices::ScopedDesktopServices(DesktopServices services)
    : previous_{AXGetBackend(),         global_events::takeSource(), NSScreen::currentProvider(),
                NSSound::output(),      DesktopNotifier::shared(),   SpeechSynthesizer::shared(),
                DesktopOpener::shared()} {
  installDesktopServices(std::move(services));
}

ScopedDesktopServices::~ScopedDesktopServices() {
  // The monitors' handlers belong to the test that installed them.
  global_events::reset();
  installDesktopServices(std::move(previous_));
}
