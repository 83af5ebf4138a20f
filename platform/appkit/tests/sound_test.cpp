// SPDX-License-Identifier: GPL-3.0-or-later
// Sound playback against a real PulseAudio server with a null sink: what reaches the sink is
// recorded and analysed, the server's own list of streams is read with pactl, and the missing and
// hung server cases use a socket nobody serves.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "appkit/sound.h"
#include "desktop/desktop_services.h"
#include "desktop/linux/pulse/pulse_output.h"
#include "foundation/log.h"
#include "testing/sound_server.h"
#include "testing/temporary_folder.h"

namespace {

using std::chrono::milliseconds;
using testing_support::SoundServer;
using testing_support::TemporaryFolder;

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = SoundServer::kRate;

// A mono 16-bit AIFF sine tone at the server's rate; hard edges, so that its length is exact.
bool writeTone(const std::filesystem::path& file, double hz, double seconds, double amplitude) {
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 1;
  info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
  SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
  if (!out) return false;
  auto frames = static_cast<std::size_t>(std::lround(seconds * kRate));
  std::vector<float> samples(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    samples[i] = static_cast<float>(amplitude * std::sin(2 * kPi * hz * i / kRate));
  }
  bool ok = sf_writef_float(out, samples.data(), static_cast<sf_count_t>(frames)) ==
            static_cast<sf_count_t>(frames);
  return sf_close(out) == 0 && ok;
}

// Runs the event loop until the condition holds or the timeout passes.
template <class F>
bool spinUntil(F condition, milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(milliseconds(2));
  }
  return true;
}

void spinFor(milliseconds time) {
  QEventLoop loop;
  QTimer::singleShot(time, &loop, &QEventLoop::quit);
  loop.exec();
}

// The amplitude of a frequency in a window (Goertzel), for a window that holds whole periods.
double amplitudeAt(const float* window, std::size_t n, double hz) {
  double coefficient = 2 * std::cos(2 * kPi * hz / kRate);
  double s1 = 0, s2 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    double s0 = window[i] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  return 2 * std::sqrt(std::max(0.0, power)) / static_cast<double>(n);
}

struct Run {
  std::size_t first = 0;  // window index
  std::size_t length = 0;
};

// The stretches of 10 ms windows in which the frequency sounds at more than half the amplitude.
std::vector<Run> runsOf(const std::vector<float>& recording, double hz, double amplitude) {
  constexpr std::size_t kWindow = kRate / 100;  // whole periods of every multiple of 100 Hz
  std::vector<Run> runs;
  bool inRun = false;
  for (std::size_t w = 0; (w + 1) * kWindow <= recording.size(); ++w) {
    bool sounds = amplitudeAt(recording.data() + w * kWindow, kWindow, hz) > amplitude / 2;
    if (sounds && !inRun) runs.push_back({w, 0});
    if (sounds) ++runs.back().length;
    inRun = sounds;
  }
  return runs;
}

std::string ownPid() { return std::to_string(::getpid()); }

std::vector<std::map<std::string, std::string>> ownStreams(const SoundServer& server) {
  std::vector<std::map<std::string, std::string>> own;
  for (auto& input : server.sinkInputs()) {
    if (input["application.process.id"] == ownPid()) own.push_back(input);
  }
  return own;
}

class PulsePlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(files.path().empty());
    std::string error;
    server = SoundServer::create(&error);
    ASSERT_TRUE(server) << error;
    output = std::make_shared<PulseSoundOutput>(server->serverString());
    services.emplace(DesktopServices{.sound = output});
  }
  void TearDown() override {
    services.reset();
    output.reset();
  }

  std::shared_ptr<NSSound> tone(const std::string& name, double hz, double seconds,
                                double amplitude = 0.3) {
    auto file = files.path() / name;
    if (!writeTone(file, hz, seconds, amplitude)) return nullptr;
    return NSSound::initWithContentsOfFile(file.string(), true);
  }

  TemporaryFolder files{"sound-test-"};
  std::unique_ptr<SoundServer> server;
  std::shared_ptr<PulseSoundOutput> output;
  std::optional<ScopedDesktopServices> services;
};

TEST_F(PulsePlayback, TwoSoundsPlayedApartOverlapAndEachPlaysWhole) {
  std::string error;
  ASSERT_TRUE(server->startRecorder(&error)) << error;
  auto low = tone("low.aiff", 600, 0.4);
  auto high = tone("high.aiff", 1500, 0.3);
  ASSERT_TRUE(low && high);
  std::weak_ptr<NSSound> lowAlive = low, highAlive = high;

  ASSERT_TRUE(low->play());
  spinFor(milliseconds(50));
  ASSERT_TRUE(high->play());
  // Playing sounds keep themselves alive until their playback has ended.
  low.reset();
  high.reset();
  EXPECT_FALSE(lowAlive.expired());
  ASSERT_TRUE(
      spinUntil([&] { return lowAlive.expired() && highAlive.expired(); }, milliseconds(20000)));

  std::vector<float> recording = server->stopRecorder();
  auto lows = runsOf(recording, 600, 0.3);
  auto highs = runsOf(recording, 1500, 0.3);
  ASSERT_EQ(lows.size(), 1u) << "the low tone is missing or has gaps";
  ASSERT_EQ(highs.size(), 1u) << "the high tone is missing or has gaps";
  // 10 ms windows: a whole tone covers its length in windows, give or take the edge window.
  EXPECT_NEAR(static_cast<double>(lows[0].length), 40, 1);
  EXPECT_NEAR(static_cast<double>(highs[0].length), 30, 1);
  EXPECT_GT(highs[0].first, lows[0].first);
  EXPECT_LT(highs[0].first, lows[0].first + lows[0].length) << "the tones do not overlap";
}

TEST_F(PulsePlayback, EachPlayIsItsOwnEventStreamAndNoneIsLeftBehind) {
  auto sound = tone("long.aiff", 440, 0.5);
  ASSERT_TRUE(sound);
  std::weak_ptr<NSSound> alive = sound;
  // The same object played twice gives two streams at once.
  ASSERT_TRUE(sound->play());
  ASSERT_TRUE(sound->play());
  sound.reset();

  std::vector<std::map<std::string, std::string>> streams;
  bool both = spinUntil(
      [&] {
        streams = ownStreams(*server);
        return streams.size() == 2 || alive.expired();
      },
      milliseconds(20000));
  ASSERT_TRUE(both);
  ASSERT_EQ(streams.size(), 2u);
  for (auto& stream : streams) {
    EXPECT_EQ(stream["media.role"], "event");
    EXPECT_EQ(stream["media.name"], "long.aiff");
  }
  ASSERT_TRUE(spinUntil([&] { return alive.expired(); }, milliseconds(20000)));
  EXPECT_TRUE(ownStreams(*server).empty());
}

// The first sample of a tone of `hz` at frame 1 (frame 0 of a sine is 0 for every frequency).
float secondSample(const std::shared_ptr<NSSound>& sound) {
  return sound && sound->data().samples.size() > 1 ? sound->data().samples[1] : 0.0f;
}

// An alert decodes its file once: later sounds of the unchanged file share the samples, and a
// file changed in place, replaced, or removed is read again (never served from what was kept).
TEST(SoundFiles, AreDecodedOnceAndReadAgainOnlyWhenTheyChange) {
  TemporaryFolder files{"sound-files-"};
  ASSERT_TRUE(files);
  const auto file = files.path() / "alert.aiff";
  // Installed a while ago, as the system sounds are: a file changed a moment ago is decoded again
  // at each use until its times are safely past.
  auto installed = [](const std::filesystem::path& path) {
    std::filesystem::last_write_time(
        path, std::filesystem::last_write_time(path) - std::chrono::hours(1));
  };
  ASSERT_TRUE(writeTone(file, 440, 0.1, 0.3));
  auto fresh = NSSound::initWithContentsOfFile(file.string(), true);
  auto freshAgain = NSSound::initWithContentsOfFile(file.string(), true);
  ASSERT_TRUE(fresh && freshAgain);
  EXPECT_NE(&fresh->data(), &freshAgain->data());
  installed(file);
  auto first = NSSound::initWithContentsOfFile(file.string(), true);
  auto second = NSSound::initWithContentsOfFile(file.string(), true);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second) << "each alert is a sound object of its own";
  EXPECT_EQ(&first->data(), &second->data()) << "the unchanged file was decoded again";

  // Rewritten in place with the same length: a new modification time.
  ASSERT_TRUE(writeTone(file, 880, 0.1, 0.3));
  auto rewritten = NSSound::initWithContentsOfFile(file.string(), true);
  ASSERT_TRUE(rewritten);
  EXPECT_NE(&rewritten->data(), &first->data());
  EXPECT_NE(secondSample(rewritten), secondSample(first));
  EXPECT_EQ(first->data().samples.size(), rewritten->data().samples.size());
  installed(file);
  auto settled = NSSound::initWithContentsOfFile(file.string(), true);
  ASSERT_TRUE(settled);
  EXPECT_EQ(secondSample(settled), secondSample(rewritten));
  EXPECT_EQ(&NSSound::initWithContentsOfFile(file.string(), true)->data(), &settled->data());

  // Another file renamed into its place.
  const auto other = files.path() / "other.aiff";
  ASSERT_TRUE(writeTone(other, 220, 0.2, 0.3));
  std::filesystem::rename(other, file);
  auto replaced = NSSound::initWithContentsOfFile(file.string(), true);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->data().samples.size(), 2 * first->data().samples.size());

  std::filesystem::remove(file);
  EXPECT_FALSE(NSSound::initWithContentsOfFile(file.string(), true));
  // What an earlier sound holds stays whole.
  EXPECT_EQ(replaced->data().samples.size(), 2 * first->data().samples.size());
}

TEST_F(PulsePlayback, BrokenFilesGiveNoSoundAndNoStream) {
  auto good = files.path() / "good.aiff";
  ASSERT_TRUE(writeTone(good, 440, 0.2, 0.3));
  std::string goodBytes;
  {
    std::ifstream in(good, std::ios::binary);
    goodBytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(files.path() / name, std::ios::binary) << bytes;
    return (files.path() / name).string();
  };
  std::string noFrames = (files.path() / "silent.aiff").string();
  {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
    sf_close(sf_open(noFrames.c_str(), SFM_WRITE, &info));
  }
  std::filesystem::create_directory(files.path() / "folder.aiff");
  const auto pipe = files.path() / "pipe.aiff";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

  struct Case {
    const char* what;
    std::string path;
  } cases[] = {
      {"empty file", write("empty.aiff", "")},
      {"text", write("text.aiff", "This is a note, not a sound.\n")},
      {"truncated header", write("truncated.aiff", goodBytes.substr(0, 20))},
      {"header without frames", noFrames},
      {"folder", (files.path() / "folder.aiff").string()},
      // Opened as a file, it would wait for a writer for good.
      {"FIFO", pipe.string()},
      {"missing file", (files.path() / "missing.aiff").string()},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(NSSound::initWithContentsOfFile(c.path, true)) << c.what;
  }
  // The good file is the control: it loads from the same folder.
  EXPECT_TRUE(NSSound::initWithContentsOfFile(good.string(), true));
  EXPECT_TRUE(ownStreams(*server).empty());
}

// Plays a sound until the server shows its stream (a play may still meet a connection that has
// just broken); true once it did.
bool playsOnServer(const std::shared_ptr<NSSound>& sound, const SoundServer& server) {
  bool seen = false;
  for (int attempt = 0; attempt < 10 && !seen; ++attempt) {
    if (!sound->play()) return false;
    spinUntil(
        [&] {
          seen = seen || !ownStreams(server).empty();
          return !sound->isPlaying();
        },
        milliseconds(20000));
  }
  return seen;
}

TEST_F(PulsePlayback, PlaysOnceTheServerAppearsAndAfterItRestarts) {
  server->stop();
  auto sound = tone("tone.aiff", 440, 0.5);
  ASSERT_TRUE(sound);
  ASSERT_TRUE(sound->play());
  ASSERT_TRUE(spinUntil([&] { return !sound->isPlaying(); }, milliseconds(20000)));

  std::string error;
  ASSERT_TRUE(server->start(&error)) << error;
  EXPECT_TRUE(playsOnServer(sound, *server));

  server->stop();
  ASSERT_TRUE(server->start(&error)) << error;
  EXPECT_TRUE(playsOnServer(sound, *server));
}

TEST(PulseWithoutServer, PlayEndsAtOnceAndReleasesTheSound) {
  TemporaryFolder files{"sound-test-"};
  std::vector<std::string> lines;
  LogCapture capture([&](const std::string& line) { lines.push_back(line); });
  auto output =
      std::make_shared<PulseSoundOutput>("unix:" + (files.path() / "nobody" / "native").string());
  ScopedDesktopServices services({.sound = output});
  ASSERT_TRUE(writeTone(files.path() / "tone.aiff", 440, 0.3, 0.3));
  auto sound = NSSound::initWithContentsOfFile((files.path() / "tone.aiff").string(), true);
  ASSERT_TRUE(sound);
  std::weak_ptr<NSSound> alive = sound;

  EXPECT_TRUE(sound->play());
  EXPECT_TRUE(sound->play());
  sound.reset();
  EXPECT_TRUE(spinUntil([&] { return alive.expired(); }, milliseconds(10000)));
  spinFor(milliseconds(100));
  // Said once, not once per alert.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("sound server"), std::string::npos) << lines[0];
}

TEST(PulseWithoutServer, HungServerNeverHoldsTheMainThread) {
  // A server that accepts connections and never answers: libpulse itself would wait 30 s.
  TemporaryFolder files{"sound-test-"};
  auto socketPath = (files.path() / "native").string();
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 16), 0);

  auto output = std::make_shared<PulseSoundOutput>("unix:" + socketPath);
  std::optional<ScopedDesktopServices> services(std::in_place, DesktopServices{.sound = output});
  ASSERT_TRUE(writeTone(files.path() / "tone.aiff", 440, 0.3, 0.3));
  auto sound = NSSound::initWithContentsOfFile((files.path() / "tone.aiff").string(), true);
  ASSERT_TRUE(sound);
  std::weak_ptr<NSSound> alive = sound;
  EXPECT_TRUE(sound->play());
  sound.reset();

  // A call queued after play() runs before the playback ends: play() did not wait for the
  // server, and the event loop keeps running while the alert waits.
  struct Marker {
    bool ran = false;
    bool soundAlive = false;
  };
  auto marker = std::make_shared<Marker>();
  QMetaObject::invokeMethod(
      qApp,
      [marker, alive] {
        marker->ran = true;
        marker->soundAlive = !alive.expired();
      },
      Qt::QueuedConnection);
  ASSERT_TRUE(spinUntil([&] { return marker->ran; }, milliseconds(10000)));
  EXPECT_TRUE(marker->soundAlive);
  // The alert that cannot connect within a second is dropped, long before libpulse gives up.
  EXPECT_TRUE(spinUntil([&] { return alive.expired(); }, milliseconds(15000)));

  services.reset();
  output.reset();
  ::close(listener);
}

}  // namespace
