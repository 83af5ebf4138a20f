// SPDX-License-Identifier: GPL-3.0-or-later
// The host channel: one line per request, "open\t<path>" or "reopen".
#include "prefpane/host/host_channel.h"

#include <QByteArray>

namespace {

constexpr char kIdentifier[] = "org.deskcraft.SystemPreferences";
// A path longer than PATH_MAX cannot be opened anyway; more means a stranger is talking.
constexpr qint64 kMaxRequestBytes = 4200;

}  // namespace

QString PreferencesHostChannel::channelName() { return SingleInstance::channelName(kIdentifier); }

bool PreferencesHostChannel::sendToRunningHost(const std::string& panePath) {
  // The channel itself sends only to a host of this user: another user's host would load the
  // pane as its own.
  return SingleInstance::sendRequest(
      channelName(),
      panePath.empty() ? QByteArray("reopen") : "open\t" + QByteArray::fromStdString(panePath));
}

bool PreferencesHostChannel::listen(std::function<void(const std::string&)> handler,
                                    std::string* error) {
  // Opening a pane runs its code: the channel hears only this user.
  return instance_.listenForRequests(
      channelName(), kMaxRequestBytes,
      [handler = std::move(handler)](const QByteArray& line) {
        if (!handler) return;
        if (line == "reopen") {
          handler({});
        } else if (line.startsWith("open\t") && line.size() > 5) {
          handler(line.mid(5).toStdString());
        }
      },
      error);
}
