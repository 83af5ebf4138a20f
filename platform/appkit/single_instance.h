// SPDX-License-Identifier: GPL-3.0-or-later
// One running instance of a program per user: the first instance listens on a local socket in
// the abstract namespace (which disappears with the process, so no stale socket can block a
// launch); a later launch asks it to reopen and ends.
#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>
#include <string>

class QLocalSocket;

// Whether the process at the other end of a connected local socket runs as this process's user.
// False when the socket is not connected or the kernel cannot tell.
bool localPeerIsCurrentUser(const QLocalSocket& socket);

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // The socket name for a program identifier and the current user: the user id and the user's
  // runtime folder, so that separate runtime folders (as tests make) never meet.
  static QString channelName(const std::string& identifier);

  // Sends one request line (without its newline) to the instance that listens on the name. True
  // when one of this user's took it; a listener of another user is told nothing.
  static bool sendRequest(const QString& name, const QByteArray& line);
  // The request to reopen.
  static bool notifyRunningInstance(const QString& name);

  // Starts listening; each request line from this user, at most maxBytes long, then reaches
  // onRequest (without its newline) on the main thread, from the event loop. False, with a
  // reason, when the name is taken or the socket cannot be made.
  bool listenForRequests(const QString& name, qint64 maxBytes,
                         std::function<void(const QByteArray& line)> onRequest, std::string* error);
  // Listens for the request to reopen alone.
  bool listen(const QString& name, std::function<void()> onReopen, std::string* error);

 private:
  void acceptConnections();

  QLocalServer server_;
  qint64 maxBytes_ = 0;
  std::function<void(const QByteArray&)> onRequest_;
};

// Claims the program's name: true when this process is now the one instance, false when it told
// a running instance to reopen (this process should then end). A socket that cannot be made is
// logged, and the process goes on as a lone instance.
bool claimSingleInstance(SingleInstance& instance, const std::string& identifier,
                         std::function<void()> onReopen);
