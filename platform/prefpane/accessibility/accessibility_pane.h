// The platform's accessibility pane: one switch, "Enable access for assistive devices", bound to
// the accessibility bus's status property IsEnabled (org.a11y.Status on org.a11y.Bus, session
// bus). It reads the bus, writes it when the user flips the switch, and follows changes made
// elsewhere. Bus calls never block the window: each is answered from the event loop.
#pragma once

#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QLabel>
#include <QObject>
#include <QPointer>

#include "prefpane/preference_pane.h"

class AccessibilityStatusWatcher : public QObject {
  Q_OBJECT

 public:
  explicit AccessibilityStatusWatcher(QObject* parent = nullptr);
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

class AccessibilityPane : public NSPreferencePane {
 public:
  AccessibilityPane() = default;
  ~AccessibilityPane() override;

  void setAccessSwitch(QCheckBox* accessSwitch) { accessSwitch_ = accessSwitch; }
  void setStatusField(QLabel* field) { statusField_ = field; }

  void awakeFromNib();
  void toggleAccess(QObject* sender);

  AccessibilityStatusWatcher* watcher() const { return watcher_; }

 private:
  void show(bool enabled);

  QPointer<QCheckBox> accessSwitch_;
  QPointer<QLabel> statusField_;
  QPointer<AccessibilityStatusWatcher> watcher_;
};

// Registers the pane class "AccessibilityPane".
void AccessibilityPaneRegisterClasses(NSClassRegistry& registry);
