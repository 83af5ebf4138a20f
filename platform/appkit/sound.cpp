// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding with libsndfile, the decoded files kept while unchanged, and the keep-alive rule of
// sound objects.
#include "appkit/sound.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <limits>
#include <map>

#include "foundation/regular_file.h"

namespace {

// Decodes a sound file into memory and hands its plays to one output shared by the whole process.
// Each play() makes the sound refer to itself and raises its count; the callback given to the
// output lowers the count and drops the reference at zero, so the sound stays in memory until the
// output has called back for each play. The output and the observer are empty until set.
std::shared_ptr<SoundOutput>& currentOutput() {
  static std::shared_ptr<SoundOutput> output;
  return output;
}

std::function<void(const std::string&, bool)>& requestObserver() {
  static std::function<void(const std::string&, bool)> observer;
  return observer;
}

struct SndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

// Alerts are short; a file that would decode to more than this is refused rather than held.
constexpr sf_count_t kMaxFrames = sf_count_t(48000) * 60;
// An hour of 8-channel 32-bit audio would be far beyond that; no sound file needs more.
constexpr std::size_t kMaxFileSize = std::size_t(256) << 20;
// Distinct files kept decoded: the popup's sounds and a few more.
constexpr std::size_t kKeptFiles = 16;

// What tells a file that was decoded from one that has changed since.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  bool operator==(const FileStamp& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

struct Decoded {
  FileStamp stamp;
  std::shared_ptr<const SoundData> data;
  std::uint64_t lastUse = 0;
};

// Main thread only, as sounds are made.
std::map<std::string, Decoded>& decodedFiles() {
  static std::map<std::string, Decoded> files;
  return files;
}

std::shared_ptr<const SoundData> decode(int fd) {
  SF_INFO info{};
  // libsndfile reads from the descriptor that was checked; it does not close it.
  std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open_fd(fd, SFM_READ, &info, SF_FALSE));
  if (!file) return nullptr;
  if (info.channels <= 0 || info.channels > 8 || info.samplerate <= 0 || info.frames <= 0 ||
      info.frames > kMaxFrames) {
    return nullptr;
  }
  auto out = std::make_shared<SoundData>();
  std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
  sf_count_t got = sf_readf_float(file.get(), samples.data(), info.frames);
  if (got <= 0) return nullptr;
  samples.resize(static_cast<std::size_t>(got * info.channels));
  out->channels = info.channels;
  out->sampleRate = info.samplerate;
  out->samples = std::move(samples);
  return out;
}

std::shared_ptr<const SoundData> load(const std::string& path) {
  auto& files = decodedFiles();
  static std::uint64_t uses = 0;
  regular_file::Opened opened = regular_file::open(path, kMaxFileSize);
  struct stat st {};
  if (opened.outcome != regular_file::Outcome::ok || ::fstat(opened.fd.get(), &st) != 0) {
    files.erase(path);
    return nullptr;
  }
  const FileStamp stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  if (auto it = files.find(path); it != files.end() && it->second.stamp == stamp) {
    it->second.lastUse = ++uses;
    return it->second.data;
  }
  std::shared_ptr<const SoundData> data = decode(opened.fd.get());
  if (!data) {
    files.erase(path);
    return nullptr;
  }
  if (files.size() >= kKeptFiles && !files.count(path)) {
    files.erase(std::min_element(files.begin(), files.end(), [](const auto& a, const auto& b) {
      return a.second.lastUse < b.second.lastUse;
    }));
  }
  // File times tick coarsely (a few milliseconds): a file changed within the tick of its stamp
  // would look unchanged, so one that changed a moment ago is not kept yet (decoded again next
  // time), as version control treats a racily clean file.
  const std::time_t now = std::time(nullptr);
  if (stamp.modified.tv_sec >= now - 1) {
    files.erase(path);
    return data;
  }
  files[path] = Decoded{stamp, data, ++uses};
  return data;
}

}  // namespace

std::shared_ptr<NSSound> NSSound::initWithContentsOfFile(const std::string& path,
                                                         bool /*byReference*/) {
  std::shared_ptr<const SoundData> data = load(path);
  if (auto& observer = requestObserver()) observer(path, data != nullptr);
  if (!data) return nullptr;
  return std::make_shared<NSSound>(path, std::move(data));
}

bool NSSound::play() {
  auto out = currentOutput();
  if (!out) return false;
  auto self = shared_from_this();
  // Set before out->play(), since an output may call the callback from inside it.
  keepAlive_ = self;
  ++activePlays_;
  std::weak_ptr<NSSound> weak = self;
  out->play(self, [weak]() {
    auto sound = weak.lock();
    if (!sound || sound->activePlays_ == 0) return;
    // The locked pointer keeps the object alive while its own member is reset.
    if (--sound->activePlays_ == 0) sound->keepAlive_.reset();
  });
  return true;
}

void NSSound::setOutput(std::shared_ptr<SoundOutput> output) {
  currentOutput() = std::move(output);
}

std::shared_ptr<SoundOutput> NSSound::output() { return currentOutput(); }

void NSSound::setRequestObserver(std::function<void(const std::string&, bool)> observer) {
  requestObserver() = std::move(observer);
}
