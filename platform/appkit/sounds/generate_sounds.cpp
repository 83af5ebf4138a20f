// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the platform's system alert sounds as AIFF files (44.1 kHz, 16-bit, mono), from pure
// arithmetic so that every run gives the same bytes.
//   generate-sounds OUTPUT_FOLDER
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Computes seven short waveforms sample by sample and writes each to its own AIFF file in the
// folder named on the command line. sounds() pairs a name and a length with a function of time;
// writeSound() evaluates that function for each sample, multiplies it by the fade of edges(), then
// clamps, scales and stores the result. A sound that cannot be written does not stop the others,
// but it makes the exit status 1.
constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

struct Sound {
  const char* name;
  double seconds;
  std::function<double(double)> wave;  // sample at time t, roughly within [-1, 1]
};

// A short fade at both ends so that no sound starts or stops with a click.
double edges(double t, double length) {
  // In seconds, about 176 samples: the gain is 0 at t = 0, 0.5 at 2 ms and 1 from 4 ms on.
  constexpr double kFade = 0.004;
  double in = std::min(1.0, t / kFade);
  double out = std::min(1.0, (length - t) / kFade);
  return std::max(0.0, std::min(in, out));
}

// Gains are summed as given, so the caller has to scale the result: those of "Bell" add up to
// 1.92, and its factor 0.5 keeps the peak within 0.96.
double partials(double t, double f, std::initializer_list<std::pair<double, double>> ratios) {
  double sum = 0;
  for (auto [ratio, gain] : ratios) sum += gain * std::sin(2 * kPi * f * ratio * t);
  return sum;
}

std::vector<Sound> sounds() {
  return {
      {"Bell", 0.6,
       [](double t) {
         return 0.5 * std::exp(-6 * t) *
                partials(t, 880, {{1.0, 1.0}, {2.0, 0.5}, {2.76, 0.3}, {5.4, 0.12}});
       }},
      {"Chime", 0.5,
       [](double t) {
         // The first note lasts until 0.18 s and the second starts at 0.12 s, so they overlap for
         // 0.06 s.
         double first = t < 0.18 ? std::exp(-14 * t) * std::sin(2 * kPi * 1318.5 * t) : 0;
         double u = t - 0.12;
         double second = u > 0 ? std::exp(-7 * u) * std::sin(2 * kPi * 1568.0 * u) : 0;
         return 0.45 * (first + second);
       }},
      {"Drop", 0.25,
       [](double t) {
         // The pitch glides from 1200 Hz down to 400 Hz; the phase is the integral.
         double f0 = 1200, f1 = 400, len = 0.25;
         // The slope of the phase is the pitch: 1200 Hz at t = 0 and 400 Hz at 0.25 s. Multiplying
         // the gliding pitch by t instead would make it fall twice as fast.
         double phase = 2 * kPi * (f0 * t + (f1 - f0) * t * t / (2 * len));
         return 0.6 * std::exp(-9 * t) * std::sin(phase);
       }},
      {"Knock", 0.35,
       [](double t) {
         auto knock = [](double u) {
           // Without the test for u >= 0 the second knock would sound before its time and far too
           // loud: at u = -0.14 the decay factor is about 545.
           return u >= 0 ? std::exp(-45 * u) * partials(u, 190, {{1.0, 1.0}, {2.3, 0.4}}) : 0.0;
         };
         return 0.7 * (knock(t) + 0.8 * knock(t - 0.14));
       }},
      {"Pop", 0.2,
       [](double t) {
         // The pitch is 500 + 3000 * t, so it rises from 500 Hz to 1100 Hz over the 0.2 s.
         double phase = 2 * kPi * (500 * t + 1500 * t * t);
         return 0.6 * std::exp(-22 * t) * std::sin(phase);
       }},
      {"Ripple", 0.45,
       [](double t) {
         // Swings the loudness between 0.2 and 1.0, 28 times a second.
         double tremolo = 0.6 + 0.4 * std::sin(2 * kPi * 28 * t);
         return 0.5 * std::exp(-5 * t) * tremolo * std::sin(2 * kPi * 1046.5 * t);
       }},
      {"Glass", 0.7,
       [](double t) {
         return 0.35 * std::exp(-4.5 * t) *
                partials(t, 2093, {{1.0, 1.0}, {2.01, 0.25}, {3.02, 0.1}});
       }},
  };
}

bool writeSound(const std::filesystem::path& folder, const Sound& sound) {
  std::filesystem::path file = folder / (std::string(sound.name) + ".aiff");
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 1;
  info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
  SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
  if (!out) {
    std::fprintf(stderr, "generate-sounds: cannot write %s: %s\n", file.c_str(),
                 sf_strerror(nullptr));
    return false;
  }
  auto frames = static_cast<std::size_t>(sound.seconds * kRate);
  std::vector<short> samples(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    double t = static_cast<double>(i) / kRate;
    double v = sound.wave(t) * edges(t, sound.seconds);
    // Keeps the scaled value within 32000 either way, which fits a short.
    v = std::max(-1.0, std::min(1.0, v));
    samples[i] = static_cast<short>(std::lround(v * 32000));
  }
  bool ok = sf_writef_short(out, samples.data(), static_cast<sf_count_t>(frames)) ==
            static_cast<sf_count_t>(frames);
  // sf_close comes first in the condition so that the file is closed even after a short write; an
  // error on closing also counts as failure.
  ok = sf_close(out) == 0 && ok;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: generate-sounds OUTPUT_FOLDER\n");
    return 2;
  }
  std::filesystem::path folder = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  bool ok = true;
  // The call stands before "&& ok" so that it still runs after an earlier sound has failed.
  for (const Sound& sound : sounds()) ok = writeSound(folder, sound) && ok;
  return ok ? 0 : 1;
}
