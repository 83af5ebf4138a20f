// SPDX-License-Identifier: GPL-3.0-or-later
// Sound objects: one per alert, of a file decoded once and kept while it is unchanged, each played
// on an output of its own so that sounds overlap. A playing sound keeps itself alive until its
// playback has ended.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class NSSound;

// Decoded audio: interleaved float samples.
struct SoundData {
  int channels = 0;
  int sampleRate = 0;
  std::vector<float> samples;
  double seconds() const {
    return channels > 0 && sampleRate > 0
               ? static_cast<double>(samples.size()) / channels / sampleRate
               : 0.0;
  }
};

// Where sounds are played. The output calls finished() on the main thread once the playback has
// ended (or could not start); play() never blocks the caller.
class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  virtual void play(const std::shared_ptr<NSSound>& sound, std::function<void()> finished) = 0;
};

class NSSound : public std::enable_shared_from_this<NSSound> {
 public:
  // The sound of an audio file, or absent when the file cannot be loaded (missing, unreadable,
  // not a regular file, not audio). By reference: the object keeps the file's path as its origin.
  // A file is decoded once: later sounds of it share the samples until the file changes (another
  // file in its place, a new size or modification time), when it is decoded again.
  static std::shared_ptr<NSSound> initWithContentsOfFile(const std::string& path, bool byReference);

  // Starts playback and returns at once; false when it cannot start.
  bool play();
  bool isPlaying() const noexcept { return activePlays_ > 0; }
  const std::string& path() const noexcept { return path_; }
  const SoundData& data() const noexcept { return *data_; }

  // Chooses the output for every sound; done once at start-up. Without one, play() fails.
  static void setOutput(std::shared_ptr<SoundOutput> output);
  static std::shared_ptr<SoundOutput> output();
  // Tells, for every sound requested from a file, the path and whether it could be loaded.
  static void setRequestObserver(std::function<void(const std::string&, bool)> observer);

  NSSound(std::string path, std::shared_ptr<const SoundData> data)
      : path_(std::move(path)), data_(std::move(data)) {}

 private:
  std::string path_;
  // Shared by every sound of the same file while the file stays as it was decoded.
  std::shared_ptr<const SoundData> data_;
  int activePlays_ = 0;
  // Holds the object while it plays; dropped when the output reports the last end.
  std::shared_ptr<NSSound> keepAlive_;
};
