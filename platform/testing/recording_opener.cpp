// SPDX-License-Identifier: GPL-3.0-or-later
// Recording the opener's requests.
#include "testing/recording_opener.h"

namespace testing_support {

bool RecordingDesktopOpener::openURL(const std::string& url) {
  urls_.push_back(url);
  return !refusing_;
}

bool RecordingDesktopOpener::startExecutable(const std::string& executable,
                                             const std::vector<std::string>& arguments) {
  started_.push_back({executable, arguments});
  return !refusing_;
}

}  // namespace testing_support
