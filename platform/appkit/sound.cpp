// Decoding with libsndfile, and the keep-alive rule of sound objects.
#include "appkit/sound.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <limits>

namespace {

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

bool decode(const std::string& path, SoundData* out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  SF_INFO info{};
  std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) return false;
  if (info.channels <= 0 || info.channels > 8 || info.samplerate <= 0 || info.frames <= 0 ||
      info.frames > kMaxFrames) {
    return false;
  }
  std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
  sf_count_t got = sf_readf_float(file.get(), samples.data(), info.frames);
  if (got <= 0) return false;
  samples.resize(static_cast<std::size_t>(got * info.channels));
  out->channels = info.channels;
  out->sampleRate = info.samplerate;
  out->samples = std::move(samples);
  return true;
}

}  // namespace

std::shared_ptr<NSSound> NSSound::initWithContentsOfFile(const std::string& path,
                                                         bool /*byReference*/) {
  SoundData data;
  bool loaded = decode(path, &data);
  if (auto& observer = requestObserver()) observer(path, loaded);
  if (!loaded) return nullptr;
  return std::make_shared<NSSound>(path, std::move(data));
}

bool NSSound::play() {
  auto out = currentOutput();
  if (!out) return false;
  auto self = shared_from_this();
  keepAlive_ = self;
  ++activePlays_;
  std::weak_ptr<NSSound> weak = self;
  out->play(self, [weak]() {
    auto sound = weak.lock();
    if (!sound || sound->activePlays_ == 0) return;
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
