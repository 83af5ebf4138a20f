// SPDX-License-Identifier: GPL-3.0-or-later
// What listening costs per key on a Wayland desktop, with real keys typed through the virtual
// keyboard into a fixture editor (a native Wayland client) and the real Quillbell.app listening:
// Quillbell's CPU time per key (the keystroke listener, the announcements, the decision), and the
// editor's CPU time and wall time per key with Quillbell listening less without (the key's round
// trip through the accessibility registry to Quillbell's listener included: GTK 3 and Qt wait for
// it before they handle the key). CPU times are summed over each process's threads from
// /proc/PID/task/*/schedstat. Run by hand:
//   keydown_over_wayland_bench [KEYS] [gtk3|qt|gtk4]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/process.h"
#include "testing/sound_server.h"
#include "testing/wayland_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing_support::waitUntil;

double cpuMs(pid_t pid) {
  double total = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream sched(task.path() / "schedstat");
    double ns = 0;
    if (sched >> ns) total += ns / 1e6;
  }
  return total;
}

// Slip-free words, `keys` characters long.
std::string sample(int keys) {
  static const char kWords[] = "the quick brown fox jumps over the lazy dog ";
  std::string text;
  for (int i = 0; i < keys; ++i) text.push_back(kWords[i % (sizeof kWords - 1)]);
  return text;
}

int registeredMasks(const testing_support::WaylandSession& session) {
  std::string reply;
  session.run({"dbus-send", "--bus=" + session.accessibilityBus(), "--print-reply",
               "--dest=org.a11y.atspi.Registry", "/org/a11y/atspi/registry/deviceeventcontroller",
               "org.a11y.atspi.DeviceEventController.GetKeystrokeListeners"},
              &reply);
  int count = 0;
  for (auto at = reply.find("/org/deskcraft/input/keystrokes"); at != std::string::npos;
       at = reply.find("/org/deskcraft/input/keystrokes", at + 1)) {
    ++count;
  }
  return count;
}

struct Run {
  double editorMs = 0;
  double quillbellMs = 0;
  double wallMs = 0;
};

// Types the keys in one run of the virtual keyboard, 40 ms apart, and waits until the editor's
// text holds them all.
Run typeKeys(const testing_support::WaylandSession& session, pid_t editor, pid_t quillbell,
             int keys, const std::string& clear) {
  session.keys({"-M", "ctrl", "-k", "a", "-m", "ctrl", "-k", "BackSpace"});
  std::this_thread::sleep_for(500ms);
  std::string text = sample(keys);
  Run run;
  double editorBefore = cpuMs(editor);
  double quillbellBefore = quillbell > 0 ? cpuMs(quillbell) : 0;
  auto start = Clock::now();
  session.type(text);
  std::string now;
  waitUntil(
      [&] {
        session.run({"/usr/bin/python3", clear}, &now);
        return now == text;
      },
      30s);
  run.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // What the last keys still cause.
  std::this_thread::sleep_for(300ms);
  run.editorMs = cpuMs(editor) - editorBefore;
  if (quillbell > 0) run.quillbellMs = cpuMs(quillbell) - quillbellBefore;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  int keys = argc > 1 ? std::atoi(argv[1]) : 200;
  std::string toolkit = argc > 2 ? argv[2] : "gtk3";
  const char* program = toolkit == "qt"     ? FIXTURE_EDITOR_QT
                        : toolkit == "gtk4" ? FIXTURE_EDITOR_GTK4
                                            : FIXTURE_EDITOR_GTK;
  std::string error;
  auto session = testing_support::WaylandSession::start(&error);
  if (!session) {
    std::fprintf(stderr, "cannot start the desktop: %s\n", error.c_str());
    return 1;
  }
  auto sound = testing_support::SoundServer::create(&error);
  if (!sound) {
    std::fprintf(stderr, "cannot start the sound server: %s\n", error.c_str());
    return 1;
  }
  session->letUserReach(sound->serverString().substr(std::strlen("unix:")));
  fs::path ready = fs::path(session->environment().at("HOME")) / "editor.ready";
  pid_t editor = session->launch({program, "--ready-file", ready.string()},
                                 {{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}}, &error);
  std::error_code ec;
  if (editor <= 0 || !waitUntil([&] { return fs::exists(ready, ec); }, 30s)) {
    std::fprintf(stderr, "the editor did not start %s\n", error.c_str());
    return 1;
  }
  session->focus("[pid=" + std::to_string(editor) + "]");
  std::this_thread::sleep_for(1s);
  Run alone = typeKeys(*session, editor, -1, keys, FOCUSED_TEXT_SCRIPT);

  pid_t quillbell =
      session->launch({QUILLBELL_EXECUTABLE}, {{"PULSE_SERVER", sound->serverString()}}, &error);
  if (quillbell <= 0 || !waitUntil([&] { return registeredMasks(*session) == 256; }, 30s)) {
    std::fprintf(stderr, "Quillbell did not start %s\n", error.c_str());
    return 1;
  }
  waitUntil([&] { return session->windowTree().find("Quillbell Settings") != std::string::npos; },
            30s);
  session->hide("[title=\"Quillbell Settings\"]");
  session->focus("[pid=" + std::to_string(editor) + "]");
  std::this_thread::sleep_for(1s);
  Run listened = typeKeys(*session, editor, quillbell, keys, FOCUSED_TEXT_SCRIPT);

  std::printf("%s editor, %d keys, 40 ms apart, through the virtual keyboard\n", toolkit.c_str(),
              keys);
  std::printf("  Quillbell's CPU per key:           %.3f ms\n", listened.quillbellMs / keys);
  std::printf("  editor's CPU per key, alone:       %.3f ms\n", alone.editorMs / keys);
  std::printf("  editor's CPU per key, listened to: %.3f ms (added %.3f ms)\n",
              listened.editorMs / keys, (listened.editorMs - alone.editorMs) / keys);
  std::printf(
      "  typing to text shown, per key:     %.3f ms alone, %.3f ms listened to (added "
      "%.3f ms)\n",
      alone.wallMs / keys, listened.wallMs / keys, (listened.wallMs - alone.wallMs) / keys);
  return 0;
}
