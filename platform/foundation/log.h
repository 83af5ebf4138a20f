// SPDX-License-Identifier: GPL-3.0-or-later
// The system log line: standard error with a timestamp, the process name and id, and syslog.
// Tests capture lines through a sink.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// One line in the system log (the text in UTF-8, without a trailing line feed).
void NSLog(std::string_view text);
void NSLog(std::u16string_view text);

// A platform-level diagnostic (a failed save, a service that cannot start): logged the same way.
void platformLog(std::string_view text);

// While a LogCapture lives, every line goes to its sink instead of standard error and syslog.
class LogCapture {
 public:
  explicit LogCapture(std::function<void(const std::string&)> sink);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

 private:
  std::function<void(const std::string&)> previous_;
};
