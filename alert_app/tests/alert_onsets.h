// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the alerts in a sound server's recording: an alert starts where the energy of a short
// window rises above a threshold after a stretch of quiet. The live recording of a SoundServer is
// read while it grows, so that a test or the demo can wait for an alert instead of sleeping.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "testing/sound_server.h"

namespace alert_onsets {

constexpr std::size_t kWindow = testing_support::SoundServer::kRate / 100;  // 10 ms
// Quiet this long ends an alert, so that the fading tail of one is not counted as the next.
constexpr std::size_t kQuietWindows = 15;
// The generated alert sounds peak near full scale; the silent stream is exactly zero.
constexpr double kThreshold = 0.02;

// Frame indices where alerts start.
inline std::vector<std::size_t> onsets(const std::vector<float>& samples) {
  std::vector<std::size_t> found;
  std::size_t quiet = kQuietWindows;
  for (std::size_t start = 0; start + kWindow <= samples.size(); start += kWindow) {
    double energy = 0;
    for (std::size_t i = start; i < start + kWindow; ++i) energy += samples[i] * samples[i];
    bool loud = std::sqrt(energy / kWindow) > kThreshold;
    if (loud && quiet >= kQuietWindows) found.push_back(start);
    quiet = loud ? 0 : quiet + 1;
  }
  return found;
}

// The first channel of what the server's recorder has written so far (16-bit stereo).
inline std::vector<float> liveRecording(const testing_support::SoundServer& server) {
  std::ifstream in(server.folder() / "recording.raw", std::ios::binary);
  std::vector<float> first;
  std::int16_t frame[2];
  while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) {
    first.push_back(static_cast<float>(frame[0]) / 32768.0f);
  }
  return first;
}

inline double seconds(std::size_t frame) {
  return static_cast<double>(frame) / testing_support::SoundServer::kRate;
}

}  // namespace alert_onsets
