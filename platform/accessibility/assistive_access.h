// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's switch for assistive access: the accessibility bus's status property IsEnabled
// (org.a11y.Status on org.a11y.Bus, on the session bus). The one place that reads, writes and
// watches it, for the backend's start-up question and for the accessibility pane.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace assistive_access {

// Whether assistive access is on now, asked on the session bus and waited for at most half a
// second. False without a session bus (none is ever started for the question), without an
// accessibility bus, or when the bus does not answer in time.
bool enabledNow();

}  // namespace assistive_access

// The switch for a window: every call is answered from the event loop, so that a bus that does
// not answer never holds up the window.
class AssistiveAccessSwitch : public QObject {
  Q_OBJECT

 public:
  explicit AssistiveAccessSwitch(QObject* parent = nullptr);
  // Asks the bus for IsEnabled; the answer comes through enabledChanged or failed.
  void refresh();
  // Sets IsEnabled; on success the bus's own announcement (or a fresh read) follows.
  void setEnabled(bool enabled);

 signals:
  void enabledChanged(bool enabled);
  void failed(const QString& reason);

 private slots:
  void propertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                         const QStringList& invalidated);

 private:
  QDBusConnection bus_;
};
