// SPDX-License-Identifier: GPL-3.0-or-later
// The application object.
#include "appkit/application.h"

#include <QCoreApplication>
#include <QMetaObject>

NSApplication& NSApplication::sharedApplication() {
  static NSApplication app;
  return app;
}

void NSApplication::setDelegate(std::shared_ptr<NSApplicationDelegate> delegate) {
  delegate_ = std::move(delegate);
}

void NSApplication::terminate(const void* /*sender*/) {
  terminating_ = true;
  if (auto* app = QCoreApplication::instance()) {
    // Queued, so that it also ends a loop that has not started yet.
    QMetaObject::invokeMethod(
        app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  }
}

void NSApplication::resetForTesting() {
  delegate_.reset();
  terminating_ = false;
}
