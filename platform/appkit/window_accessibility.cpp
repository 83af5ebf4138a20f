// SPDX-License-Identifier: GPL-3.0-or-later
// Window roles for the accessibility service, through a Qt accessibility factory.
#include "appkit/window_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace {

// A plain widget: a window while it is top-level, a filler inside another. Qt keeps a description
// as long as its widget lives, and a pane's view is top-level until the host takes it in, so the
// role is asked each time rather than fixed when the description is made.
class PlainWidgetDescription final : public QAccessibleWidget {
 public:
  explicit PlainWidgetDescription(QWidget* widget) : QAccessibleWidget(widget) {}
  QAccessible::Role role() const override {
    return widget()->isWindow() ? QAccessible::Window : QAccessibleWidget::role();
  }
};

// Qt asks the factories for each class of an object, most derived first; a widget reaches
// "QWidget" only when nothing describes its own class, which is the case to mend.
QAccessibleInterface* describeWindow(const QString& className, QObject* object) {
  if (className != QLatin1String("QWidget") || !object || !object->isWidgetType()) return nullptr;
  return new PlainWidgetDescription(static_cast<QWidget*>(object));
}

}  // namespace

void installWindowAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(&describeWindow);
    return true;
  }();
  (void)installed;
}
