// SPDX-License-Identifier: GPL-3.0-or-later
// Stand-ins for the desktop's notification service and speech server, each a program of its own
// (standins/) started for one test and stopped, by pid, when the test lets go of it; what their
// clients asked of them is read back from the file they record to.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/process.h"

namespace testing_support {

struct RecordedNotification {
  std::string appName;
  unsigned replacesId = 0;
  std::string summary;
  std::string body;
  std::map<std::string, std::string> hints;
  unsigned id = 0;  // what the stand-in answered
};

class NotificationStandIn {
 public:
  // Starts the stand-in on the session bus of `environment` and waits until it owns the
  // service's name; absent with a reason when it cannot. With `holdReplies` it answers no call
  // until releaseReplies().
  static std::unique_ptr<NotificationStandIn> start(const Environment& environment,
                                                    const std::filesystem::path& folder,
                                                    std::string* error, bool holdReplies = false);
  ~NotificationStandIn();
  NotificationStandIn(const NotificationStandIn&) = delete;
  NotificationStandIn& operator=(const NotificationStandIn&) = delete;

  // Every Notify call received so far, in order.
  std::vector<RecordedNotification> received() const;
  // Waits until at least `count` calls were received; whether they were.
  bool waitForCount(std::size_t count, std::chrono::milliseconds timeout) const;
  void releaseReplies() const;

 private:
  NotificationStandIn() = default;
  pid_t pid_ = -1;
  std::filesystem::path record_;
  std::filesystem::path release_;
};

struct SpeechRequest {
  std::string event;  // "client", "speak" or "cancel"
  std::string text;   // the client's name or the sentence
};

class SpeechStandIn {
 public:
  // Starts the stand-in listening on `socket` and waits until it does; absent with a reason.
  static std::unique_ptr<SpeechStandIn> start(const std::filesystem::path& socket,
                                              const std::filesystem::path& folder,
                                              std::string* error);
  ~SpeechStandIn();
  SpeechStandIn(const SpeechStandIn&) = delete;
  SpeechStandIn& operator=(const SpeechStandIn&) = delete;

  std::vector<SpeechRequest> received() const;
  // The sentences asked for so far, in order.
  std::vector<std::string> sentences() const;

 private:
  SpeechStandIn() = default;
  pid_t pid_ = -1;
  std::filesystem::path record_;
};

}  // namespace testing_support
