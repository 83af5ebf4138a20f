// SPDX-License-Identifier: GPL-3.0-or-later
// System log output.
#include "foundation/log.h"

#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "foundation/paths.h"
#include "foundation/ustring.h"

namespace {

// Sends each log line either to one process-wide sink or to standard error and syslog. The other
// logging functions end in the UTF-8 NSLog, which checks the sink first. Each LogCapture saves the
// sink it replaces, so nested captures must end in reverse order.
std::function<void(const std::string&)>& sink() {
  static std::function<void(const std::string&)> current;
  return current;
}

}  // namespace

void NSLog(std::string_view text) {
  // A string_view need not end in a null character, which the %s formats below rely on.
  std::string line(text);
  if (auto& s = sink()) {
    s(line);
    return;
  }
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  tm local{};
  ::localtime_r(&tv.tv_sec, &local);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string name = paths::executablePath().filename().string();
  std::fprintf(stderr, "%s.%03ld %s[%d] %s\n", stamp, static_cast<long>(tv.tv_usec / 1000),
               name.c_str(), static_cast<int>(::getpid()), line.c_str());
  std::fflush(stderr);
  ::syslog(LOG_USER | LOG_NOTICE, "%s", line.c_str());
}

void NSLog(std::u16string_view text) { NSLog(std::string_view(ustr::toUtf8(text))); }

void platformLog(std::string_view text) { NSLog(text); }

LogCapture::LogCapture(std::function<void(const std::string&)> s) : previous_(std::move(sink())) {
  sink() = std::move(s);
}

LogCapture::~LogCapture() { sink() = std::move(previous_); }
