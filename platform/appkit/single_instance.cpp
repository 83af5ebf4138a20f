// SPDX-License-Identifier: GPL-3.0-or-later
// The single-instance channel on QLocalServer and QLocalSocket.
#include "appkit/single_instance.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QLocalSocket>
#include <QVariant>
#include <cstdlib>

#include "foundation/log.h"

namespace {

constexpr char kReopenRequest[] = "reopen";
// A listener answers at once; these only bound a launch when the first instance is stuck.
constexpr int kConnectMilliseconds = 2000;
constexpr int kWriteMilliseconds = 2000;
// Nothing longer is ever sent to reopen; more means a stranger is talking.
constexpr qint64 kMaxReopenBytes = 64;

}  // namespace

bool localPeerIsCurrentUser(const QLocalSocket& socket) {
  const qintptr fd = socket.socketDescriptor();
  if (fd < 0) return false;
  struct ucred peer {};
  socklen_t size = sizeof peer;
  if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return size == sizeof peer && peer.uid == ::getuid();
}

QString SingleInstance::channelName(const std::string& identifier) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  QByteArray folderHash =
      QCryptographicHash::hash(QByteArray(runtime ? runtime : ""), QCryptographicHash::Sha256)
          .toHex()
          .left(16);
  return QStringLiteral("deskcraft-%1-%2-%3")
      .arg(QString::fromStdString(identifier))
      .arg(::getuid())
      .arg(QString::fromLatin1(folderHash));
}

bool SingleInstance::sendRequest(const QString& name, const QByteArray& line) {
  QLocalSocket socket;
  socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
  socket.connectToServer(name);
  if (!socket.waitForConnected(kConnectMilliseconds)) return false;
  // Another user may have taken the name first: they get no request, and this launch then finds
  // the name taken and goes on alone.
  if (!localPeerIsCurrentUser(socket)) return false;
  socket.write(line + '\n');
  bool sent = socket.waitForBytesWritten(kWriteMilliseconds);
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState)
    socket.waitForDisconnected(kWriteMilliseconds);
  return sent;
}

bool SingleInstance::notifyRunningInstance(const QString& name) {
  return sendRequest(name, kReopenRequest);
}

bool SingleInstance::listenForRequests(const QString& name, qint64 maxBytes,
                                       std::function<void(const QByteArray&)> onRequest,
                                       std::string* error) {
  maxBytes_ = maxBytes;
  onRequest_ = std::move(onRequest);
  server_.setSocketOptions(QLocalServer::AbstractNamespaceOption);
  if (!server_.listen(name)) {
    if (error) *error = server_.errorString().toStdString();
    return false;
  }
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
  return true;
}

bool SingleInstance::listen(const QString& name, std::function<void()> onReopen,
                            std::string* error) {
  return listenForRequests(
      name, kMaxReopenBytes,
      [onReopen = std::move(onReopen)](const QByteArray& line) {
        if (line == kReopenRequest && onReopen) onReopen();
      },
      error);
}

void SingleInstance::acceptConnections() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    if (!localPeerIsCurrentUser(*socket)) {
      platformLog("refused a request from another user on " +
                  server_.fullServerName().toStdString());
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // The request may already be complete, the sender gone, by the time the connection is seen.
    auto handle = [this, socket] {
      if (socket->property("handled").toBool()) return;
      if (socket->bytesAvailable() > maxBytes_ + 1) {
        socket->setProperty("handled", true);
        socket->abort();
        return;
      }
      if (!socket->canReadLine()) return;
      socket->setProperty("handled", true);
      QByteArray line = socket->readLine(maxBytes_ + 2);
      socket->disconnectFromServer();
      if (line.endsWith('\n') && onRequest_) onRequest_(line.chopped(1));
    };
    connect(socket, &QLocalSocket::readyRead, this, handle);
    connect(socket, &QLocalSocket::disconnected, this, handle);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    handle();
  }
}

bool claimSingleInstance(SingleInstance& instance, const std::string& identifier,
                         std::function<void()> onReopen) {
  const QString name = SingleInstance::channelName(identifier);
  // Twice, for a rival launch that took the name between our first look and our listen.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (SingleInstance::notifyRunningInstance(name)) return false;
    std::string error;
    if (instance.listen(name, onReopen, &error)) return true;
    if (attempt == 1) {
      platformLog("cannot watch for a second launch of " + identifier + ": " + error);
    }
  }
  return true;
}
