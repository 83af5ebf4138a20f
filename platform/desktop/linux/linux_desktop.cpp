// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing the real desktop's backends.
#include "desktop/linux/linux_desktop.h"

#include <QCoreApplication>

#include "desktop/linux/atspi/atspi_desktop.h"
#include "desktop/linux/notifications/freedesktop_notifier.h"
#include "desktop/linux/pulse/pulse_output.h"
#include "desktop/linux/session_input.h"
#include "desktop/linux/speech/speech_dispatcher_synthesizer.h"
#include "desktop/linux/wayland/wayland_event_source.h"
#include "desktop/linux/x11/x11_desktop.h"
#include "desktop/linux/xdg_opener.h"
#include "foundation/log.h"

DesktopServices linuxDesktopServices(std::string* error) {
  X11DesktopServices x11 = openX11DesktopServices(error);
  // Screens come from X11 wherever there is a display (Xwayland included); input from what the
  // session lets a client see.
  linux_session::InputChoice input =
      linux_session::chooseInputSource(linux_session::sessionVariablesFromEnvironment());
  platformLog("input: " + input.description);
  std::unique_ptr<GlobalEventSource> events;
  if (input.source == linux_session::InputSource::xinput2) {
    events = std::move(x11.events);
  } else {
    events = std::make_unique<wayland::EventSource>();
  }
  // The program as the desktop names it to the user: its bundle's name.
  const QString name = QCoreApplication::applicationName();
  return DesktopServices{.accessibility = makeAtspiBackend({.display = x11.display}),
                         .events = std::move(events),
                         .screens = std::move(x11.screens),
                         .sound = makeUserPulseSoundOutput(),
                         .notifications = makeFreedesktopNotifier(name.toStdU16String()),
                         .speech = makeSpeechDispatcherSynthesizer(name.toStdString()),
                         .opener = makeXdgOpener()};
}

bool installLinuxDesktopServices(std::string* error) {
  DesktopServices services = linuxDesktopServices(error);
  bool haveScreens = static_cast<bool>(services.screens);
  installDesktopServices(std::move(services));
  return haveScreens;
}
