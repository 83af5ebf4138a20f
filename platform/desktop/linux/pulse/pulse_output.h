// SPDX-License-Identifier: GPL-3.0-or-later
// The sound output on a PulseAudio server: one connection shared by every sound, one stream per
// playback so that alerts overlap. The main thread never waits for the server, not even when it
// is missing or hung.
#pragma once

#include <memory>
#include <string>

#include "appkit/sound.h"

class PulseSoundOutput final : public SoundOutput {
 public:
  // server: a PulseAudio server string ("unix:/path/native"); empty for the user's own server as
  // libpulse finds it (PULSE_SERVER, client.conf, the runtime folder). The server is never
  // started on demand. Create it on the main thread while the application object exists.
  explicit PulseSoundOutput(std::string server = {});
  // Ends what still plays; the finished calls of those playbacks run here, on this thread.
  ~PulseSoundOutput() override;
  PulseSoundOutput(const PulseSoundOutput&) = delete;
  PulseSoundOutput& operator=(const PulseSoundOutput&) = delete;

  // Hands the sound to the output's own thread and returns. finished() runs later as a queued
  // call on the application object: after the stream drained, or when the sound could not be
  // played (no server, no connection within a second, a stream the server refused or dropped).
  void play(const std::shared_ptr<NSSound>& sound, std::function<void()> finished) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// An output on the user's PulseAudio server, to install as the output of every sound. Make it on
// the main thread after the application object has been created; once installed, it is
// uninstalled and released when the application object is destroyed.
std::shared_ptr<SoundOutput> makeUserPulseSoundOutput();
