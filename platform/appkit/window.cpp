// SPDX-License-Identifier: GPL-3.0-or-later
// Window operations on QWidget.
#include "appkit/window.h"

#include <QApplication>
#include <QWidget>

void NSWindowMakeKeyAndOrderFront(QWidget* window) {
  if (!window) return;
  window = window->window();
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->activateWindow();
}

bool NSApplicationHasVisibleWindows() {
  const QWidgetList widgets = QApplication::topLevelWidgets();
  for (QWidget* widget : widgets) {
    Qt::WindowType type = widget->windowType();
    // Menus, tooltips and the like are not windows of the program in this sense.
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen ||
        type == Qt::Desktop) {
      continue;
    }
    if (widget->isVisible() && !widget->isMinimized()) return true;
  }
  return false;
}
