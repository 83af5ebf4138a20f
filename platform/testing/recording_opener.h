// SPDX-License-Identifier: GPL-3.0-or-later
// An opener that opens and starts nothing: it records what the workspace asked of it, in order,
// and can be told to refuse, as the desktop's opener does when it cannot be started.
#pragma once

#include <string>
#include <vector>

#include "appkit/desktop_opener.h"

namespace testing_support {

struct StartedExecutable {
  std::string executable;
  std::vector<std::string> arguments;
  bool operator==(const StartedExecutable&) const = default;
};

class RecordingDesktopOpener final : public DesktopOpener {
 public:
  bool openURL(const std::string& url) override;
  bool startExecutable(const std::string& executable,
                       const std::vector<std::string>& arguments) override;

  // Every request is recorded, refused ones too.
  const std::vector<std::string>& openedURLs() const noexcept { return urls_; }
  const std::vector<StartedExecutable>& started() const noexcept { return started_; }
  // From now on every request fails (or, with false, succeeds again).
  void refuse(bool refusing = true) noexcept { refusing_ = refusing; }

 private:
  std::vector<std::string> urls_;
  std::vector<StartedExecutable> started_;
  bool refusing_ = false;
};

}  // namespace testing_support
