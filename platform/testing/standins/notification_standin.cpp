// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the desktop's notification service, for tests: it owns
// org.freedesktop.Notifications on the session bus and writes every Notify call it receives as
// one JSON line to a file, answering each with a new id (or the one it replaces), as the service
// does. The file appears once the name is owned.
// Usage: deskcraft-notification-standin RECORD.jsonl [--hold-replies-until FILE]
// With --hold-replies-until, calls are recorded at once but answered only once FILE exists.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

// Answers desktop notification calls from one event loop: main takes the session bus, registers
// the service object at its path, claims the name, and creates the record file last as the sign
// that calls can arrive. Each bus call enters through handleMessage, which replies directly or
// passes Notify on to notify. That method picks an id, appends the JSON line and then replies or
// queues the reply. Queued replies are sent by a timer once the release file exists. The calls and
// the timer share the queue and the id counter without a lock because both run on the main thread.
const QString kName = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

class NotificationService : public QDBusVirtualObject {
 public:
  // An empty holdUntil means replies go out at once, so no timer is made. Otherwise the release
  // file is looked for every 20 ms; the timer is a child of this object and goes with it.
  NotificationService(QString recordPath, QString holdUntil)
      : recordPath_(std::move(recordPath)), holdUntil_(std::move(holdUntil)) {
    if (!holdUntil_.isEmpty()) {
      auto* poll = new QTimer(this);
      connect(poll, &QTimer::timeout, this, [this] { releaseIfTime(); });
      poll->start(20);
    }
  }

  QString introspect(const QString& /*path*/) const override {
    // The signature here must agree with notify: eight inputs, with the hints seventh (index 6)
    // and the timeout eighth (index 7), and one unsigned id out.
    return QStringLiteral(
        "<interface name=\"org.freedesktop.Notifications\">"
        "<method name=\"Notify\"><arg type=\"s\" direction=\"in\"/><arg type=\"u\" "
        "direction=\"in\"/><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
        "<arg type=\"s\" direction=\"in\"/><arg type=\"as\" direction=\"in\"/><arg "
        "type=\"a{sv}\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/><arg type=\"u\" "
        "direction=\"out\"/></method>"
        "<method name=\"GetCapabilities\"><arg type=\"as\" direction=\"out\"/></method>"
        "<method name=\"CloseNotification\"><arg type=\"u\" direction=\"in\"/></method>"
        "<method name=\"GetServerInformation\"><arg type=\"s\" direction=\"out\"/><arg "
        "type=\"s\" direction=\"out\"/><arg type=\"s\" direction=\"out\"/><arg type=\"s\" "
        "direction=\"out\"/></method></interface>");
  }

  // Dispatch goes by member name alone; the interface of the message is not looked at. Returning
  // true tells Qt that the call has been dealt with, so each branch that does so must send a reply
  // or keep one for later.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QString member = message.member();
    if (member == QLatin1String("Notify")) {
      notify(message, connection);
    } else if (member == QLatin1String("GetCapabilities")) {
      connection.send(message.createReply(QStringList{QStringLiteral("body")}));
    } else if (member == QLatin1String("GetServerInformation")) {
      // A QVariantList becomes one reply argument per element, here four strings, whereas the
      // QStringList above travels as a single array argument.
      connection.send(message.createReply(
          QVariantList{QStringLiteral("deskcraft-notification-standin"),
                       QStringLiteral("deskcraft"), QStringLiteral("1"), QStringLiteral("1.2")}));
    } else if (member == QLatin1String("CloseNotification")) {
      connection.send(message.createReply());
    } else {
      // Qt then answers the caller with an error itself.
      return false;
    }
    return true;
  }

 private:
  void notify(const QDBusMessage& message, const QDBusConnection& connection) {
    const QVariantList args = message.arguments();
    // The fixed indexes below rely on this count. A call of another length gets an error and is
    // neither recorded nor given an id.
    if (args.size() != 8) {
      connection.send(
          message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                                   QStringLiteral("Notify takes eight arguments")));
      return;
    }
    const uint replaces = args[1].toUInt();
    // Zero means a new notification. Two calls with 0 get ids 1 and 2; a third that replaces 1
    // gets 1 again and leaves the counter at 2, so the next new one gets 3.
    const uint id = replaces != 0 ? replaces : ++lastId_;
    // Starting from an object makes a call without hints record {} rather than null.
    nlohmann::json hints = nlohmann::json::object();
    // A nested a{sv} argument arrives still packed as a QDBusArgument, so it needs qdbus_cast to
    // become a map.
    const QVariantMap hintMap = qdbus_cast<QVariantMap>(args[6]);
    for (auto it = hintMap.begin(); it != hintMap.end(); ++it) {
      // Values are recorded as text, so a true hint becomes "true"; one that QVariant cannot turn
      // into a string becomes an empty string.
      hints[it.key().toStdString()] = it.value().toString().toStdString();
    }
    nlohmann::json line{{"app_name", args[0].toString().toStdString()},
                        {"replaces_id", replaces},
                        {"app_icon", args[2].toString().toStdString()},
                        {"summary", args[3].toString().toStdString()},
                        {"body", args[4].toString().toStdString()},
                        {"hints", hints},
                        {"expire_timeout", args[7].toInt()},
                        {"id", id}};
    // The file is opened and closed for each call, and before the reply, so a client that has its
    // answer can already find its line in the file.
    QFile record(recordPath_);
    if (record.open(QIODevice::Append)) {
      record.write(QByteArray::fromStdString(line.dump() + "\n"));
      record.close();
    }
    // The id stays a uint so that it goes out as the D-Bus type u that introspect declares.
    QDBusMessage reply = message.createReply(QVariant::fromValue(id));
    if (holdUntil_.isEmpty()) {
      connection.send(reply);
    } else {
      held_.push_back({reply, connection});
    }
  }

  void releaseIfTime() {
    if (held_.empty() || !QFile::exists(holdUntil_)) return;
    // Replies go out in the order the calls came. Clearing the queue afterwards keeps a later tick
    // from answering them again; calls that come once the file exists wait for the next tick.
    for (auto& [reply, connection] : held_) connection.send(reply);
    held_.clear();
  }

  QString recordPath_;
  QString holdUntil_;
  uint lastId_ = 0;
  std::vector<std::pair<QDBusMessage, QDBusConnection>> held_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = QCoreApplication::arguments();
  if (args.size() != 2 && !(args.size() == 4 && args[2] == QLatin1String("--hold-replies-until"))) {
    std::fprintf(stderr, "usage: %s RECORD.jsonl [--hold-replies-until FILE]\n", argv[0]);
    return 2;
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    std::fprintf(stderr, "no session bus: %s\n", qPrintable(bus.lastError().message()));
    return 1;
  }
  NotificationService service(args[1], args.size() == 4 ? args[3] : QString());
  // The object is registered before the name is claimed, so a client that sees the name appear
  // finds something at the path.
  if (!bus.registerVirtualObject(kPath, &service)) {
    std::fprintf(stderr, "cannot register %s\n", qPrintable(kPath));
    return 1;
  }
  if (!bus.registerService(kName)) {
    std::fprintf(stderr, "cannot own %s: %s\n", qPrintable(kName),
                 qPrintable(bus.lastError().message()));
    return 1;
  }
  // Opening for append creates the file without losing earlier lines, and shows an unwritable path
  // at startup rather than at the first call.
  QFile record(args[1]);
  if (!record.open(QIODevice::Append)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(args[1]));
    return 1;
  }
  record.close();
  return app.exec();
}
