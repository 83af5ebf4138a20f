// SPDX-License-Identifier: GPL-3.0-or-later
// Notify calls to the freedesktop notification service through Qt D-Bus.
#include "desktop/linux/notifications/freedesktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <optional>

#include "foundation/log.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// A service that does not answer within this lets the next notification go.
constexpr int kCallTimeoutMs = 10'000;

QString qString(const std::u16string& text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// The body may carry markup where the service supports it; the summary is always plain text.
QString escapedBody(const std::u16string& body) { return qString(body).toHtmlEscaped(); }

class FreedesktopNotifier final : public DesktopNotifier,
                                  public std::enable_shared_from_this<FreedesktopNotifier> {
 public:
  FreedesktopNotifier(std::u16string applicationName, std::string busAddress)
      : applicationName_(qString(applicationName)), busAddress_(std::move(busAddress)) {}
  ~FreedesktopNotifier() override {
    if (connection_ && !busAddress_.empty()) QDBusConnection::disconnectFromBus(connectionName_);
  }

  void notify(const std::u16string& summary, const std::u16string& body) override {
    waiting_ = Notification{qString(summary), escapedBody(body)};
    if (!inFlight_) sendWaiting();
  }

 private:
  struct Notification {
    QString summary;
    QString body;
  };

  QDBusConnection& connection() {
    if (!connection_) {
      if (busAddress_.empty()) {
        connection_ = QDBusConnection::sessionBus();
      } else {
        static std::atomic<int> counter{0};
        connectionName_ = QStringLiteral("deskcraft-notifier-%1").arg(++counter);
        connection_ =
            QDBusConnection::connectToBus(QString::fromStdString(busAddress_), connectionName_);
      }
    }
    return *connection_;
  }

  void failed(const QString& why) {
    if (reported_) return;
    reported_ = true;
    NSLog("no desktop notification: " + why.toStdString());
  }

  void sendWaiting() {
    Notification next = std::move(*waiting_);
    waiting_.reset();
    QDBusConnection& bus = connection();
    if (!bus.isConnected()) {
      failed(QStringLiteral("no session bus (%1)").arg(bus.lastError().message()));
      return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // A passing remark, not something to keep in the desktop's list of notifications.
    QVariantMap hints{{QStringLiteral("transient"), true},
                      {QStringLiteral("urgency"), QVariant::fromValue<uchar>(0)}};
    call << applicationName_ << shownId_ << QString() << next.summary << next.body << QStringList()
         << hints << -1;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs));
    inFlight_ = true;
    std::weak_ptr<FreedesktopNotifier> weak = weak_from_this();
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [weak](QDBusPendingCallWatcher* done) {
                       done->deleteLater();
                       if (auto self = weak.lock()) self->answered(*done);
                     });
  }

  void answered(QDBusPendingCallWatcher& done) {
    inFlight_ = false;
    QDBusPendingReply<uint> reply = done;
    if (reply.isError()) {
      failed(reply.error().name() + QStringLiteral(": ") + reply.error().message());
    } else {
      shownId_ = reply.value();
      reported_ = false;
    }
    if (waiting_) sendWaiting();
  }

  QString applicationName_;
  std::string busAddress_;
  QString connectionName_;
  std::optional<QDBusConnection> connection_;
  // The service's id of the notification shown last, which the next one replaces (0: none).
  uint shownId_ = 0;
  bool inFlight_ = false;
  std::optional<Notification> waiting_;
  bool reported_ = false;
};

}  // namespace

std::shared_ptr<DesktopNotifier> makeFreedesktopNotifier(std::u16string applicationName,
                                                         std::string busAddress) {
  return std::make_shared<FreedesktopNotifier>(std::move(applicationName), std::move(busAddress));
}
