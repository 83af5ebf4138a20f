// SPDX-License-Identifier: GPL-3.0-or-later
// The screen list, in bottom-left-origin screen coordinates, primary screen first. Read afresh
// on every call from the provider chosen at start-up (X11, or a fixed list).
#pragma once

#include <functional>
#include <vector>

#include "foundation/geometry.h"

class NSScreen {
 public:
  explicit NSScreen(CGRect frame) : frame_(frame) {}
  CGRect frame() const noexcept { return frame_; }
  static std::vector<NSScreen> screens();

  using Provider = std::function<std::vector<CGRect>()>;
  static void setProvider(Provider provider);
  static Provider currentProvider();

 private:
  CGRect frame_;
};
