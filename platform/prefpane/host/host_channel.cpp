// The host channel: one line per request, "open\t<path>" or "reopen".
#include "prefpane/host/host_channel.h"

#include <QLocalSocket>
#include <QVariant>

#include "appkit/single_instance.h"
#include "foundation/log.h"

namespace {

constexpr char kIdentifier[] = "org.deskcraft.SystemPreferences";
constexpr int kWaitMilliseconds = 2000;
// A path longer than PATH_MAX cannot be opened anyway; more means a stranger is talking.
constexpr qint64 kMaxRequestBytes = 4200;

}  // namespace

QString NSPreferencesHostChannel::channelName() {
  return NSSingleInstance::channelName(kIdentifier);
}

bool NSPreferencesHostChannel::sendToRunningHost(const std::string& panePath) {
  QLocalSocket socket;
  socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
  socket.connectToServer(channelName());
  if (!socket.waitForConnected(kWaitMilliseconds)) return false;
  // A pane path goes only to this user's host: a host of another user would load it as its own.
  if (!NSLocalPeerIsCurrentUser(socket)) return false;
  QByteArray request = panePath.empty() ? QByteArray("reopen\n")
                                        : "open\t" + QByteArray::fromStdString(panePath) + "\n";
  socket.write(request);
  bool sent = socket.waitForBytesWritten(kWaitMilliseconds);
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState)
    socket.waitForDisconnected(kWaitMilliseconds);
  return sent;
}

bool NSPreferencesHostChannel::listen(std::function<void(const std::string&)> handler,
                                      std::string* error) {
  handler_ = std::move(handler);
  server_.setSocketOptions(QLocalServer::AbstractNamespaceOption);
  if (!server_.listen(channelName())) {
    if (error) *error = server_.errorString().toStdString();
    return false;
  }
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      // Opening a pane runs its code: only this user may ask for one.
      if (!NSLocalPeerIsCurrentUser(*socket)) {
        NSLog("System Preferences refused a request from another user");
        socket->abort();
        socket->deleteLater();
        continue;
      }
      auto handle = [this, socket] {
        if (socket->property("handled").toBool()) return;
        if (socket->bytesAvailable() > kMaxRequestBytes) {
          socket->setProperty("handled", true);
          socket->abort();
          return;
        }
        if (!socket->canReadLine()) return;
        socket->setProperty("handled", true);
        QByteArray line = socket->readLine(kMaxRequestBytes).chopped(1);
        socket->disconnectFromServer();
        if (!handler_) return;
        if (line == "reopen") {
          handler_({});
        } else if (line.startsWith("open\t") && line.size() > 5) {
          handler_(line.mid(5).toStdString());
        }
      };
      connect(socket, &QLocalSocket::readyRead, this, handle);
      connect(socket, &QLocalSocket::disconnected, this, handle);
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      handle();
    }
  });
  return true;
}
