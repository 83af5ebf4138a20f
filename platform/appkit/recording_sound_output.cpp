// SPDX-License-Identifier: GPL-3.0-or-later
// The recording sound output.
#include "appkit/recording_sound_output.h"

void RecordingSoundOutput::play(const std::shared_ptr<NSSound>& sound,
                                std::function<void()> finished) {
  played_.push_back(sound->path());
  pending_.push_back(std::move(finished));
}

void RecordingSoundOutput::finishAll() {
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& finished : pending) finished();
}
