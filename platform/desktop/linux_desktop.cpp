// Choosing the real desktop's backends.
#include "desktop/linux_desktop.h"

#include <QCoreApplication>

#include "accessibility/atspi/atspi_desktop.h"
#include "appkit/pulse_output.h"
#include "appkit/x11/x11_desktop.h"
#include "desktop/freedesktop_notifier.h"
#include "desktop/speech_dispatcher_synthesizer.h"
#include "desktop/xdg_opener.h"

DesktopServices linuxDesktopServices(std::string* reason) {
  X11DesktopServices x11 = openX11DesktopServices(reason);
  // The program as the desktop names it to the user: its bundle's name.
  const QString name = QCoreApplication::applicationName();
  return DesktopServices{.accessibility = makeAtspiBackend({.display = x11.display}),
                         .events = std::move(x11.events),
                         .screens = std::move(x11.screens),
                         .sound = makeUserPulseSoundOutput(),
                         .notifications = makeFreedesktopNotifier(name.toStdU16String()),
                         .speech = makeSpeechDispatcherSynthesizer(name.toStdString()),
                         .opener = makeXdgOpener()};
}

bool installLinuxDesktopServices(std::string* reason) {
  DesktopServices services = linuxDesktopServices(reason);
  // Asked before the move below, after which this member no longer reliably tells whether there
  // was a screen provider.
  bool haveScreens = static_cast<bool>(services.screens);
  installDesktopServices(std::move(services));
  return haveScreens;
}
