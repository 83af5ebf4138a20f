// SPDX-License-Identifier: GPL-3.0-or-later
// The settings host's single-instance channel: a later launch hands the running host the pane
// it was given (or just asks it to come forward) over the platform's single-instance channel,
// and ends.
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "appkit/single_instance.h"

class PreferencesHostChannel {
 public:
  // The channel's name for the current user and runtime folder.
  static QString channelName();

  // Sends the request to a running host: a pane path to open, or empty to come forward. True
  // when a host of this user took it.
  static bool sendToRunningHost(const std::string& panePath);

  // Listens; each request calls the handler on the main thread with the path (empty for none).
  // False, with a reason, when the name is taken or the socket cannot be made.
  bool listen(std::function<void(const std::string& panePath)> handler, std::string* error);

 private:
  SingleInstance instance_;
};
