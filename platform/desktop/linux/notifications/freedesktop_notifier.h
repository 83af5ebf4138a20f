// SPDX-License-Identifier: GPL-3.0-or-later
// The freedesktop notification service (org.freedesktop.Notifications) as the desktop's notifier,
// spoken to over D-Bus with asynchronous calls. Each notification replaces the one before it;
// while the service has not yet answered for one, only the newest that came meanwhile waits.
// No bus or no service: nothing is shown and one line is logged, until a notification gets
// through again.
#pragma once

#include <memory>
#include <string>

#include "desktop/notifications.h"

// `applicationName` is what the service shows as the sender. The session bus, or the bus at
// `busAddress` (a D-Bus address such as "unix:path=/run/user/1000/bus"). Make and use it on the
// main thread of a program with a Qt application object; the answers come through its event loop.
std::shared_ptr<DesktopNotifier> makeFreedesktopNotifier(std::u16string applicationName,
                                                         std::string busAddress = {});
