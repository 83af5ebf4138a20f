// SPDX-License-Identifier: GPL-3.0-or-later
// A private PulseAudio server for one test: a null sink in a temporary folder, reached through its
// own socket, with a recorder on the sink's monitor that proves what was played. Everything it
// starts is stopped, by pid, when it is destroyed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/process.h"
#include "testing/temporary_folder.h"

namespace testing_support {

class SoundServer {
 public:
  static constexpr int kRate = 44100;

  // Makes the server's folder and starts the server unless told not to (for a server that is
  // to appear later); absent with a reason when either fails.
  static std::unique_ptr<SoundServer> create(std::string* error, bool startNow = true);
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // Starts the server, at the same socket every time, and waits until it answers.
  bool start(std::string* error);
  // Stops the server (a recorder stops with it).
  void stop();
  bool running() const noexcept { return serverPid_ > 0; }

  // "unix:<socket>", for clients of this server.
  const std::string& serverString() const noexcept { return serverString_; }
  const std::filesystem::path& folder() const noexcept { return folder_.path(); }
  // The environment of this server's tools (HOME, XDG_RUNTIME_DIR, PULSE_SERVER, ...).
  const Environment& environment() const noexcept { return environment_; }
  std::string serverLog() const;

  // Starts a silent stream, which keeps the sink rendering so that the recording follows the
  // clock from the start, and a recorder on the monitor; returns once data flows steadily.
  bool startRecorder(std::string* error);
  // Frames recorded so far.
  std::size_t recordedFrames() const;
  // Lets the recording run for another tailSeconds (so that what just ended is in it), stops the
  // recorder and returns the recording's first channel in [-1, 1] at kRate.
  std::vector<float> stopRecorder(double tailSeconds = 0.3);

  // The streams playing on the server now, each as its properties ("media.role",
  // "application.process.id", ...).
  std::vector<std::map<std::string, std::string>> sinkInputs() const;

 private:
  SoundServer() = default;
  void stopRecorderProcesses();

  TemporaryFolder folder_;
  std::string serverString_;
  Environment environment_;
  pid_t serverPid_ = -1;
  pid_t silencePid_ = -1;
  pid_t recorderPid_ = -1;
};

}  // namespace testing_support
