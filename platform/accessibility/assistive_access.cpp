// SPDX-License-Identifier: GPL-3.0-or-later
// The assistive-access switch on Qt's D-Bus binding.
#include "accessibility/assistive_access.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const QString kService = QStringLiteral("org.a11y.Bus");
const QString kPath = QStringLiteral("/org/a11y/bus");
const QString kStatusInterface = QStringLiteral("org.a11y.Status");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kIsEnabled = QStringLiteral("IsEnabled");
// The start-up question waits this long at most: the program cannot go on without the answer.
constexpr int kQuestionMilliseconds = 500;
// A window's call that is not answered within this long is reported, not waited for.
constexpr int kCallMilliseconds = 3000;

// The session bus's address, from the environment or the runtime folder's socket; empty when
// there is none. The binding's own lookup could start a bus through X11, which no question about
// a switch should do.
QString sessionBusAddress() {
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env) {
    return QString::fromLocal8Bit(env);
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    std::error_code ec;
    std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
    if (std::filesystem::exists(socket, ec)) {
      return QString::fromStdString("unix:path=" + socket.string());
    }
  }
  return {};
}

QDBusConnection sessionBus() {
  const QString address = sessionBusAddress();
  if (address.isEmpty()) return QDBusConnection(QString());
  // Named by its address, so that a session that changed its bus gets a connection of its own;
  // one the bus dropped (it restarted) is made again.
  const QString name = QStringLiteral("deskcraft-assistive-access ") + address;
  QDBusConnection bus = QDBusConnection::connectToBus(address, name);
  if (!bus.isConnected()) {
    QDBusConnection::disconnectFromBus(name);
    bus = QDBusConnection::connectToBus(address, name);
  }
  return bus;
}

QDBusMessage getMessage() {
  QDBusMessage get =
      QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Get"));
  get << kStatusInterface << kIsEnabled;
  return get;
}

}  // namespace

namespace assistive_access {

bool enabledNow() {
  QDBusConnection bus = sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage reply = bus.call(getMessage(), QDBus::Block, kQuestionMilliseconds);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
  return value.typeId() == QMetaType::Bool && value.toBool();
}

}  // namespace assistive_access

AssistiveAccessSwitch::AssistiveAccessSwitch(QObject* parent)
    : QObject(parent), bus_(sessionBus()) {
  if (bus_.isConnected()) {
    bus_.connect(kService, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                 SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
  }
}

void AssistiveAccessSwitch::refresh() {
  if (!bus_.isConnected()) {
    emit failed(tr("There is no session bus."));
    return;
  }
  auto* watch = new QDBusPendingCallWatcher(bus_.asyncCall(getMessage(), kCallMilliseconds), this);
  connect(watch, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    QDBusPendingReply<QDBusVariant> reply = *call;
    if (reply.isError()) {
      emit failed(reply.error().message());
      return;
    }
    emit enabledChanged(reply.value().variant().toBool());
  });
}

void AssistiveAccessSwitch::setEnabled(bool enabled) {
  if (!bus_.isConnected()) {
    emit failed(tr("There is no session bus."));
    return;
  }
  QDBusMessage set =
      QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Set"));
  set << kStatusInterface << kIsEnabled << QVariant::fromValue(QDBusVariant(enabled));
  auto* watch = new QDBusPendingCallWatcher(bus_.asyncCall(set, kCallMilliseconds), this);
  connect(watch, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    QDBusPendingReply<> reply = *call;
    if (reply.isError()) emit failed(reply.error().message());
    // Read back what the bus now holds, whether or not it announces the change.
    refresh();
  });
}

void AssistiveAccessSwitch::propertiesChanged(const QString& interfaceName,
                                              const QVariantMap& changed,
                                              const QStringList& invalidated) {
  if (interfaceName != kStatusInterface) return;
  if (auto it = changed.find(kIsEnabled); it != changed.end()) {
    emit enabledChanged(it->toBool());
  } else if (invalidated.contains(kIsEnabled)) {
    refresh();
  }
}
