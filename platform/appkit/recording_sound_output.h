// SPDX-License-Identifier: GPL-3.0-or-later
// A sound output that plays nothing: it records what it was asked to play and ends each playback
// when told to. The simulated desktop and the tests hear alerts through it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appkit/sound.h"

// An output that records what it was asked to play and ends each playback when told to.
class RecordingSoundOutput final : public SoundOutput {
 public:
  void play(const std::shared_ptr<NSSound>& sound, std::function<void()> finished) override;
  const std::vector<std::string>& played() const noexcept { return played_; }
  std::size_t activeCount() const noexcept { return pending_.size(); }
  // Ends every playback that is still going on.
  void finishAll();

 private:
  std::vector<std::string> played_;
  std::vector<std::function<void()>> pending_;
};
