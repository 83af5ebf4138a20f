// SPDX-License-Identifier: GPL-3.0-or-later
// Quillbell on an embedded desktop: starts a private X server (or, with --wayland, a headless
// Wayland compositor), session and accessibility buses and a sound server with a null sink, then
// Quillbell and the GTK fixture editor; types a short text with two typing slips, prints each
// alert as it is heard on the recording, saves the recording and a screenshot, and stops
// everything it started.
//   quillbell-demo [--wayland] [OUTPUT-FOLDER]
#include <sndfile.h>

#include <QImage>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "accessibility/tests/atspi_desktop_fixture.h"
#include "alert_onsets.h"
#include "foundation/ustring.h"
#include "testing/process.h"
#include "testing/sound_server.h"
#include "testing/wayland_session.h"

// Last: Xlib's macros clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::waitUntil;

// Two slips ("teh", "adn") that the editor corrects as the space after each is typed.
const std::vector<std::string> kWords = {"I ", "saw ", "teh ", "cat ", "adn ", "the ", "dog. "};
// Compared with the number of onsets in the final recording to decide the exit status. Nothing
// derives it from kWords, so a slip added there or taken out needs the same change here.
constexpr int kExpectedAlerts = 2;

// Flushed at once, so that progress shows while a slow step runs even when the output goes to a
// pipe, and keeps its place among the messages on stderr.
void stage(const std::string& text) {
  std::printf("== %s\n", text.c_str());
  std::fflush(stdout);
}

// Writes one channel of float samples as 16-bit PCM. False means the file could not be opened,
// took fewer samples than given, or failed to close.
bool saveWav(const fs::path& path, const std::vector<float>& samples) {
  SF_INFO info{};
  info.samplerate = testing_support::SoundServer::kRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  auto written = sf_write_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
  // The close stands first in the condition so that it also runs after a short write; with the
  // operands swapped, && would skip it and leak the handle.
  return sf_close(file) == 0 && written == static_cast<sf_count_t>(samples.size());
}

// Grabs the whole root window over a connection of its own, closed again on each path after it has
// opened.
bool saveScreenshot(const std::string& display, const fs::path& path) {
  Display* x = XOpenDisplay(display.c_str());
  if (!x) return false;
  Window root = DefaultRootWindow(x);
  XWindowAttributes attributes{};
  XGetWindowAttributes(x, root, &attributes);
  XImage* image = XGetImage(x, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  bool saved = false;
  if (image) {
    // RGB32 keeps each pixel in one 32-bit word laid out like QRgb, which is what lets a scan line
    // be written through a QRgb pointer below.
    QImage picture(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int row = 0; row < attributes.height; ++row) {
      auto* line = reinterpret_cast<QRgb*>(picture.scanLine(row));
      for (int column = 0; column < attributes.width; ++column) {
        unsigned long pixel = XGetPixel(image, column, row);
        // The shifts fit a visual with red in bits 16-23, green in 8-15 and blue in 0-7. Pixel
        // 0x3366CC then gives 0x33, 0x66 and 0xCC, that is 51, 102 and 204.
        line[column] = qRgb(static_cast<int>((pixel & image->red_mask) >> 16),
                            static_cast<int>((pixel & image->green_mask) >> 8),
                            static_cast<int>(pixel & image->blue_mask));
      }
    }
    saved = picture.save(QString::fromStdString(path.string()), "PNG");
    // Frees the pixel data along with the XImage; the QImage holds its own pixels and does not
    // depend on it.
    XDestroyImage(image);
  }
  XCloseDisplay(x);
  return saved;
}

}  // namespace

// Types the words one by one, printing each alert as the recording shows it; how many were heard.
template <class Type>
std::size_t typeAndListen(testing_support::SoundServer& sound, Type type) {
  std::string typed;
  std::size_t heard = 0;
  for (const std::string& word : kWords) {
    type(word);
    typed += word;
    std::printf("   typed \"%s\"\n", typed.c_str());
    std::fflush(stdout);
    // An alert is played within a few milliseconds of the key; the recording shows it a little
    // later.
    waitUntil(
        [&] { return alert_onsets::onsets(alert_onsets::liveRecording(sound)).size() > heard; },
        800ms);
    auto found = alert_onsets::onsets(alert_onsets::liveRecording(sound));
    for (; heard < found.size(); ++heard) {
      std::printf("   ALERT heard at %.2f s of the recording, after typing \"%s\"\n",
                  alert_onsets::seconds(found[heard]), typed.c_str());
      std::fflush(stdout);
    }
  }
  return heard;
}

// The same on a Wayland desktop, every program of it a native Wayland client.
int runOnWayland(const fs::path& output) {
  stage("Starting an embedded Wayland desktop: sway (headless), session bus, accessibility bus");
  std::string error;
  auto session = testing_support::WaylandSession::start(&error);
  if (!session) {
    std::fprintf(stderr, "quillbell-demo: the desktop did not start: %s\n", error.c_str());
    return 1;
  }
  std::printf("   Wayland display %s, session folder %s\n",
              session->environment().at("WAYLAND_DISPLAY").c_str(), session->folder().c_str());
  stage("Starting a private sound server with a null sink, and a recorder on it");
  auto sound = testing_support::SoundServer::create(&error);
  if (!sound) {
    std::fprintf(stderr, "quillbell-demo: the sound server did not start: %s\n", error.c_str());
    return 1;
  }
  session->letUserReach(sound->serverString().substr(std::strlen("unix:")));
  if (!sound->startRecorder(&error)) {
    std::fprintf(stderr, "quillbell-demo: the recorder did not start: %s\n", error.c_str());
    return 1;
  }
  stage("Starting the GTK fixture editor (it corrects teh -> the, adn -> and)");
  fs::path ready = fs::path(session->environment().at("HOME")) / "editor.ready";
  pid_t editor = session->launch({FIXTURE_EDITOR_GTK, "--ready-file", ready.string()}, {}, &error);
  std::error_code ec;
  if (editor <= 0 || !waitUntil([&] { return fs::exists(ready, ec); }, 30s)) {
    std::fprintf(stderr, "quillbell-demo: the editor did not start %s\n", error.c_str());
    return 1;
  }
  stage("Starting Quillbell.app, playing on the private sound server");
  pid_t quillbell =
      session->launch({QUILLBELL_EXECUTABLE}, {{"PULSE_SERVER", sound->serverString()}}, &error);
  if (quillbell <= 0 ||
      !waitUntil(
          [&] { return session->windowTree().find("Quillbell Settings") != std::string::npos; },
          30s)) {
    std::fprintf(stderr, "quillbell-demo: Quillbell did not start %s\n", error.c_str());
    return 1;
  }
  std::printf("   Quillbell runs as pid %d; its settings window is open beside the editor\n",
              quillbell);
  stage("Giving the editor the focus and typing, word by word, through a virtual keyboard");
  session->focus("[pid=" + std::to_string(editor) + "]");
  // Quillbell takes in the focus change before the first key.
  std::this_thread::sleep_for(1s);
  typeAndListen(*sound, [&](const std::string& word) { session->type(word); });

  stage("Saving a screenshot of the embedded screen and the recording");
  fs::path screenshot = output / "quillbell-demo-wayland-screen.png";
  fs::path recording = output / "quillbell-demo-wayland-recording.wav";
  fs::path shotByUser = fs::path(session->environment().at("HOME")) / "screen.png";
  bool shot = session->run({"grim", shotByUser.string()}) == 0 &&
              fs::copy_file(shotByUser, screenshot, fs::copy_options::overwrite_existing, ec);
  auto samples = sound->stopRecorder(0.8);
  std::size_t total = alert_onsets::onsets(samples).size();
  bool wav = saveWav(recording, samples);
  std::printf("   screenshot: %s%s\n", screenshot.c_str(), shot ? "" : " (FAILED: is grim there?)");
  std::printf("   recording:  %s (%.1f s)%s\n", recording.c_str(),
              alert_onsets::seconds(samples.size()), wav ? "" : " (FAILED)");
  std::printf("== %zu alert(s) heard for %d typing slips: %s\n", total, kExpectedAlerts,
              total == kExpectedAlerts ? "as expected" : "NOT as expected");
  stage("Stopping Quillbell, the editor, the sound server and the desktop");
  return total == kExpectedAlerts && wav ? 0 : 1;
}

int main(int argc, char* argv[]) {
  bool wayland = argc > 1 && std::string(argv[1]) == "--wayland";
  if (wayland) {
    --argc;
    ++argv;
  }
  std::error_code ec;
  fs::path output = fs::absolute(argc > 1 ? argv[1] : "quillbell-demo-output", ec);
  fs::create_directories(output, ec);
  if (ec) {
    std::fprintf(stderr, "quillbell-demo: cannot make the output folder %s: %s\n", output.c_str(),
                 ec.message().c_str());
    return 1;
  }
  if (wayland) return runOnWayland(output);

  stage("Starting an embedded desktop: a private X server (Xvfb), session bus, accessibility bus");
  std::string error;
  testing_support::DesktopSession* session = atspi_testing::startDesktop(&error);
  if (!session) {
    std::fprintf(stderr, "quillbell-demo: the desktop did not start: %s\n", error.c_str());
    return 1;
  }
  std::printf("   X display %s, session folder %s\n", session->display().c_str(),
              session->folder().c_str());

  stage("Starting a private sound server with a null sink, and a recorder on it");
  auto sound = testing_support::SoundServer::create(&error);
  if (!sound || !sound->startRecorder(&error)) {
    std::fprintf(stderr, "quillbell-demo: the sound server did not start: %s\n", error.c_str());
    atspi_testing::stopDesktop();
    return 1;
  }
  std::printf("   server %s\n", sound->serverString().c_str());

  int status = 1;
  {
    stage("Starting the GTK fixture editor (it corrects teh -> the, adn -> and)");
    atspi_testing::Editor editor;
    if (!atspi_testing::launchEditor(atspi_testing::Toolkit::gtk, 660, 60, &editor, &error)) {
      std::fprintf(stderr, "quillbell-demo: %s\n", error.c_str());
    } else {
      stage("Starting Quillbell.app, playing on the private sound server");
      pid_t quillbell = session->launch(
          {QUILLBELL_EXECUTABLE},
          {{"PULSE_SERVER", sound->serverString()}, {"QT_QPA_PLATFORM", "xcb"}}, &error);
      bool launched =
          quillbell > 0 && waitUntil(
                               [&] {
                                 return session->run({"xdotool", "search", "--onlyvisible",
                                                      "--name", "Quillbell Settings"}) == 0;
                               },
                               30s);
      if (!launched) {
        std::fprintf(stderr, "quillbell-demo: Quillbell did not start %s\n", error.c_str());
      } else {
        std::printf("   Quillbell runs as pid %d; its settings window is open\n", quillbell);
        stage("Clicking into the editor's text area and typing, word by word");
        atspi_testing::focusWindow(editor);
        CGPoint area = editor.areaPoint();
        session->run({"xdotool", "mousemove", "--sync", std::to_string(int(area.x)),
                      std::to_string(int(area.y)), "click", "1"});
        typeAndListen(*sound, [](const std::string& word) { atspi_testing::type(word); });
        AXUIElementRef text = atspi_testing::elementAt(area);
        std::printf("   the editor now holds \"%s\"\n",
                    ustr::toUtf8(atspi_testing::stringAttribute(text, kAXValueAttribute)).c_str());

        stage("Saving a screenshot of the embedded screen and the recording");
        fs::path screenshot = output / "quillbell-demo-screen.png";
        fs::path recording = output / "quillbell-demo-recording.wav";
        bool shot = saveScreenshot(session->display(), screenshot);
        auto samples = sound->stopRecorder(0.8);
        std::size_t total = alert_onsets::onsets(samples).size();
        bool wav = saveWav(recording, samples);
        std::printf("   screenshot: %s%s\n", screenshot.c_str(), shot ? "" : " (FAILED)");
        std::printf("   recording:  %s (%.1f s)%s\n", recording.c_str(),
                    alert_onsets::seconds(samples.size()), wav ? "" : " (FAILED)");
        std::printf("== %zu alert(s) heard for %d typing slips: %s\n", total, kExpectedAlerts,
                    total == kExpectedAlerts ? "as expected" : "NOT as expected");
        status = total == kExpectedAlerts && shot && wav ? 0 : 1;
      }
    }
  }

  stage("Stopping Quillbell, the editor, the sound server and the desktop");
  sound.reset();
  atspi_testing::stopDesktop();
  return status;
}
