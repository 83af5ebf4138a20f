// SPDX-License-Identifier: GPL-3.0-or-later
// How long an alert holds the main thread: making the sound of the chosen file, and play() on the
// PulseAudio output with a running server, with none, and with one that accepts connections and
// never answers.
//   appkit_sound_benchmark [--benchmark_...]
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "appkit/sound.h"
#include "desktop/desktop_services.h"
#include "desktop/linux/pulse/pulse_output.h"
#include "testing/sound_server.h"
#include "testing/temporary_folder.h"

namespace {

// Times one play() call per iteration against a sound output built from a server string. The three
// benchmark functions differ in the server they prepare; they hand its address to measure(), which
// installs the output, loads a generated tone and lets playback finish outside the timed region.
// The files made here share one temporary folder, created on first use and kept until exit, with
// /tmp standing in if it could not be created.
std::filesystem::path folder() {
  static testing_support::TemporaryFolder files("sound-bench-");
  return files ? files.path() : std::filesystem::path("/tmp");
}

std::shared_ptr<NSSound> alert() {
  auto file = folder() / "alert.aiff";
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 1;
  info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
  if (SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info)) {
    // A fifth of a second: 44100 / 5 = 8820 samples, which is also the frame count because the
    // file is mono.
    std::vector<float> samples(44100 / 5);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i] = static_cast<float>(0.2 * std::sin(2 * 3.14159265358979 * 880 * i / 44100.0));
    }
    sf_writef_float(out, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(out);
  }
  return NSSound::initWithContentsOfFile(file.string(), true);
}

// Processes events between polls, so that work queued for the main thread can run while the sound
// plays. A sound still playing after 30 seconds is given up, so a stuck playback cannot hang the
// benchmark.
void drain(const std::shared_ptr<NSSound>& sound) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (sound->isPlaying() && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void measure(benchmark::State& state, const std::string& server) {
  ScopedDesktopServices services({.sound = std::make_shared<PulseSoundOutput>(server)});
  auto sound = alert();
  if (!sound) {
    state.SkipWithError("cannot write the alert");
    return;
  }
  // Only play() is timed. Its result is not checked, so a call that returns false counts as well.
  for (auto _ : state) {
    benchmark::DoNotOptimize(sound->play());
    state.PauseTiming();
    // One alert at a time, as a user triggers them.
    drain(sound);
    state.ResumeTiming();
  }
}

void BM_PlayRunningServer(benchmark::State& state) {
  std::string error;
  auto server = testing_support::SoundServer::create(&error);
  if (!server) {
    state.SkipWithError(error.c_str());
    return;
  }
  measure(state, server->serverString());
}

void BM_PlayNoServer(benchmark::State& state) {
  measure(state, "unix:" + (folder() / "nobody").string());
}

void BM_PlayHungServer(benchmark::State& state) {
  auto path = (folder() / "hung").string();
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ::unlink(path.c_str());
  // The socket listens but accept() is never called: the kernel completes connections into the
  // backlog of 64, and the client then waits for a reply that does not come.
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) ||
      ::listen(listener, 64)) {
    state.SkipWithError("cannot listen");
    return;
  }
  measure(state, "unix:" + path);
  ::close(listener);
}

// What an alert costs before it plays: the sound object for the chosen file, made at every alert.
// The file was installed a while ago, as the system sounds are; its samples are decoded once.
void BM_SoundForAlert(benchmark::State& state) {
  auto file = folder() / "alert.aiff";
  if (!alert()) {
    state.SkipWithError("cannot write the alert");
    return;
  }
  std::error_code error;
  std::filesystem::last_write_time(
      file, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1), error);
  for (auto _ : state) {
    benchmark::DoNotOptimize(NSSound::initWithContentsOfFile(file.string(), true));
  }
}

BENCHMARK(BM_SoundForAlert)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlayRunningServer)->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_PlayNoServer)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_PlayHungServer)->Unit(benchmark::kMicrosecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("HOME", folder().c_str(), 1);
  // Qt picks its platform plugin while this object is constructed, so the environment must be set
  // before it.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
