// The accessibility pane on Qt's D-Bus binding.
#include "accessibility_pane.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

// Shows whether assistive access is on for the session and lets a switch change it, through one
// D-Bus property. The watcher makes the bus calls without blocking and answers by signals, which
// the pane turns into switch state and status text. awakeFromNib has to run first, because it
// creates the watcher, connects the signals and starts the first read. A change goes from
// toggleAccess to a Set call and then to a fresh read, so the pane ends up showing what the bus
// reports.
const QString kService = QStringLiteral("org.a11y.Bus");
const QString kPath = QStringLiteral("/org/a11y/bus");
const QString kStatusInterface = QStringLiteral("org.a11y.Status");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kIsEnabled = QStringLiteral("IsEnabled");
// A bus that does not answer within this long is reported, not waited for.
constexpr int kCallMilliseconds = 3000;

}  // namespace

AccessibilityStatusWatcher::AccessibilityStatusWatcher(QObject* parent)
    : QObject(parent), bus_(QDBusConnection::sessionBus()) {
  if (bus_.isConnected()) {
    // The slot is matched by its text at run time, so its name and argument types must stay in
    // step with propertiesChanged.
    bus_.connect(kService, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                 SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
  }
}

// Returns before the answer is known; the result arrives later as enabledChanged or failed.
void AccessibilityStatusWatcher::refresh() {
  if (!bus_.isConnected()) {
    emit failed(tr("There is no session bus."));
    return;
  }
  QDBusMessage get =
      QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Get"));
  get << kStatusInterface << kIsEnabled;
  // The call watcher is a child of this object, so a call still pending when this object goes is
  // dropped with it.
  auto* watch = new QDBusPendingCallWatcher(bus_.asyncCall(get, kCallMilliseconds), this);
  connect(watch, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    // Deletion waits for the event loop because the object is still emitting its signal here.
    call->deleteLater();
    QDBusPendingReply<QDBusVariant> reply = *call;
    if (reply.isError()) {
      emit failed(reply.error().message());
      return;
    }
    emit enabledChanged(reply.value().variant().toBool());
  });
}

void AccessibilityStatusWatcher::setEnabled(bool enabled) {
  if (!bus_.isConnected()) {
    emit failed(tr("There is no session bus."));
    return;
  }
  QDBusMessage set =
      QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Set"));
  // Set takes its value as a D-Bus variant, so the bool is wrapped; a bare one would change the
  // message's signature.
  set << kStatusInterface << kIsEnabled << QVariant::fromValue(QDBusVariant(enabled));
  auto* watch = new QDBusPendingCallWatcher(bus_.asyncCall(set, kCallMilliseconds), this);
  connect(watch, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    QDBusPendingReply<> reply = *call;
    // A refused change emits failed, and the read that follows then reports the value still in
    // force.
    if (reply.isError()) emit failed(reply.error().message());
    // Read back what the bus now holds, whether or not it announces the change.
    refresh();
  });
}

void AccessibilityStatusWatcher::propertiesChanged(const QString& interfaceName,
                                                   const QVariantMap& changed,
                                                   const QStringList& invalidated) {
  if (interfaceName != kStatusInterface) return;
  // The signal may carry the new value or merely name the property as invalidated; the second case
  // needs a read of its own.
  if (auto it = changed.find(kIsEnabled); it != changed.end()) {
    emit enabledChanged(it->toBool());
  } else if (invalidated.contains(kIsEnabled)) {
    refresh();
  }
}

// Deleting the watcher also ends the connections whose lambdas hold a pointer to this pane.
AccessibilityPane::~AccessibilityPane() { delete watcher_.data(); }

void AccessibilityPane::awakeFromNib() {
  // Created without a parent, so the pane's destructor has to delete it.
  watcher_ = new AccessibilityStatusWatcher();
  // The connections are made before refresh, since without a session bus failed is emitted during
  // that very call.
  QObject::connect(watcher_, &AccessibilityStatusWatcher::enabledChanged, watcher_,
                   [this](bool enabled) { show(enabled); });
  QObject::connect(watcher_, &AccessibilityStatusWatcher::failed, watcher_,
                   [this](const QString& reason) {
                     if (statusField_) {
                       statusField_->setText(
                           QObject::tr("The accessibility bus cannot be reached: %1").arg(reason));
                     }
                   });
  if (accessSwitch_) accessSwitch_->setEnabled(false);  // until the bus has answered
  watcher_->refresh();
}

void AccessibilityPane::show(bool enabled) {
  if (accessSwitch_) {
    // A value has arrived from the bus, so the switch disabled in awakeFromNib can be used.
    accessSwitch_->setEnabled(true);
    accessSwitch_->setChecked(enabled);
  }
  if (statusField_) {
    statusField_->setText(enabled ? QObject::tr("Assistive applications can use this session.")
                                  : QObject::tr("Assistive applications are turned off."));
  }
}

void AccessibilityPane::toggleAccess(QObject* /*sender*/) {
  if (!accessSwitch_ || !watcher_) return;
  // Sends the state the switch already shows, so it must have changed before this action runs.
  watcher_->setEnabled(accessSwitch_->isChecked());
}

void AccessibilityPaneRegisterClasses(NSClassRegistry& registry) {
  NSPreferencePaneRegisterPlatformClasses(registry);
  using Builder = NSClassBuilder<AccessibilityPane>;
  NSClassDescription pane = NSPreferencePaneClass<AccessibilityPane>("AccessibilityPane");
  NSClassDescription members = Builder("AccessibilityPane")
                                   .outlet("accessSwitch", &AccessibilityPane::setAccessSwitch)
                                   .outlet("statusField", &AccessibilityPane::setStatusField)
                                   .action("toggleAccess:", &AccessibilityPane::toggleAccess)
                                   .build();
  pane.outlets = members.outlets;
  // The actions are added to the list, which keeps those the description already has.
  pane.actions.insert(pane.actions.end(), members.actions.begin(), members.actions.end());
  pane.actions.push_back({"awakeFromNib", [](NSObjectInstance& self, QObject*) {
                            Builder::objectOf(self).awakeFromNib();
                          }});
  registry.registerClass(std::move(pane));
}

// C linkage and default visibility keep the symbol unmangled and exported, so it can be looked up
// by its plain name in a loaded library.
extern "C" __attribute__((visibility("default"))) void NSPreferencePaneRegisterClasses(
    NSClassRegistry& registry) {
  AccessibilityPaneRegisterClasses(registry);
}
