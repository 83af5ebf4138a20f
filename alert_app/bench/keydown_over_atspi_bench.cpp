// SPDX-License-Identifier: GPL-3.0-or-later
// What a key press costs over AT-SPI, with real keys typed by xdotool into the fixture editors on a
// private desktop: Quillbell's key-down decision per key (the delegate's steps, once the editor
// has taken the key in), this program's CPU time per key (the decision, following the editor's
// announcements, the monitor), and the CPU time the editor spends per key, with the delegate
// listening and without (the monitor heard the keys, the delegate read nothing). Each text area
// holds 1 K, 100 K or 1 M characters with the caret at the end; the keys are letters. Run by hand:
//   keydown_over_atspi_bench [KEYS] [new|old] [CHARACTERS]
// "old" reads as before the announcements were followed: the whole text and the range at once.
// CHARACTERS measures that one size only.
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "QuillbellAppDelegate.h"
#include "accessibility/tests/atspi_desktop_fixture.h"
#include "desktop/desktop_services.h"
#include "desktop/linux/x11/x11_desktop.h"
#include "testing/process.h"

using namespace atspi_testing;
using Clock = std::chrono::steady_clock;

namespace {

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

// A process's CPU time in ms: from /proc/PID/stat (utime + stime, in clock ticks), and summed over
// its threads from their schedstat (nanoseconds), which resolves a fraction of a tick.
struct CpuTime {
  double statMs = 0;
  double schedMs = 0;
};
CpuTime cpuOf(pid_t pid) {
  CpuTime t;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = all.rfind(')');
  if (close != std::string::npos) {
    std::vector<std::string> fields;
    std::string field;
    for (char c : all.substr(close + 2)) {
      if (c == ' ') {
        fields.push_back(field);
        field.clear();
      } else {
        field += c;
      }
    }
    // Fields 14 and 15 of the line; the list starts at field 3.
    if (fields.size() > 13) {
      t.statMs = (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) * 1000.0 /
                 static_cast<double>(sysconf(_SC_CLK_TCK));
    }
  }
  std::error_code ec;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream sched(task.path() / "schedstat");
    double ns = 0;
    if (sched >> ns) t.schedMs += ns / 1e6;
  }
  return t;
}

double ownCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& tv) { return tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Runs the main loop until `done`, blocking while nothing happens.
template <class F>
bool runUntil(F&& done, std::chrono::seconds timeout) {
  auto until = Clock::now() + timeout;
  QTimer tick;
  tick.start(20);
  while (!done()) {
    if (Clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int keys = argc > 1 ? std::atoi(argv[1]) : 200;
  bool follow = !(argc > 2 && std::strcmp(argv[2], "old") == 0);
  std::size_t onlySize = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 0;
  AtspiBackendOptions options;
  options.followAnnouncements = follow;
  std::string error;
  testing_support::DesktopSession* session = startDesktop(&error, options);
  if (!session) {
    std::fprintf(stderr, "cannot start the desktop: %s\n", error.c_str());
    return 1;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  X11DesktopServices x11 = openX11DesktopServices(&error);
  if (!x11.events) {
    std::fprintf(stderr, "no X11 events: %s\n", error.c_str());
    return 1;
  }
  auto delegate = std::make_shared<QuillbellAppDelegate>();
  {
    ScopedDesktopServices services(
        DesktopServices{.accessibility = AXGetBackend(), .events = std::move(x11.events)});
    delegate->applicationDidFinishLaunching(NSNotification{});
    bool listening = false;
    long heard = 0;
    long decided = 0;
    std::vector<double> decisions;
    // What Quillbell's own key-down monitor does, with the decision timed.
    NSEvent::addGlobalMonitorForEventsMatchingMask(NSKeyDownMask, [&](const NSEvent& event) {
      ++heard;
      if (!listening) return;
      AXAfterKeyPress(event.characters(), [&, characters = event.characters()] {
        auto start = Clock::now();
        delegate->keyDownTakenIn(characters);
        decisions.push_back(milliseconds(Clock::now() - start));
        ++decided;
      });
    });

    std::printf("path: %s, %d keys per row\n", follow ? "new (announcements followed)" : "old",
                keys);
    std::printf("%-5s %9s  %11s %11s  %11s  %12s %12s %12s\n", "", "chars", "decide med",
                "decide p99", "own added", "editor alone", "with Qb", "added/key");
    int slot = 0;
    for (Toolkit toolkit : {Toolkit::gtk, Toolkit::qt}) {
      for (std::size_t size : {std::size_t{1000}, std::size_t{100000}, std::size_t{1000000}}) {
        if (onlySize != 0 && size != onlySize) continue;
        auto file = session->folder() / ("text-" + std::to_string(size) + ".txt");
        if (!std::filesystem::exists(file)) std::ofstream(file) << sampleText(size);
        Editor editor;
        editor.width = 400;
        editor.height = 330;
        if (!launchEditor(toolkit, (slot % 3) * 420, (slot / 3) * 345, &editor, &error,
                          file.string()) ||
            !focusWindow(editor)) {
          std::fprintf(stderr, "%s\n", error.c_str());
          stopDesktop();
          return 1;
        }
        ++slot;
        // One phase: the keys typed at about 30 a second, then a moment for the last of them.
        auto phase = [&](bool withQuillbell, CpuTime* editorCpu, double* ownCpu) {
          listening = withQuillbell;
          decisions.clear();
          long heardBefore = heard;
          long decidedBefore = decided;
          CpuTime before = cpuOf(editor.pid);
          double ownBefore = ownCpuMs();
          testing_support::SpawnOptions spawnOptions;
          spawnOptions.environment = session->environment();
          pid_t typist = testing_support::spawn({"xdotool", "type", "--delay", "33",
                                                 std::string(static_cast<std::size_t>(keys), 'a')},
                                                spawnOptions, &error);
          bool ok =
              typist > 0 &&
              runUntil([&] { return heard - heardBefore >= keys; }, std::chrono::seconds(120)) &&
              (!withQuillbell ||
               runUntil([&] { return decided - decidedBefore >= keys; }, std::chrono::seconds(60)));
          testing_support::waitFor(typist, std::chrono::seconds(5));
          auto settle = Clock::now() + std::chrono::milliseconds(500);
          runUntil([&] { return Clock::now() > settle; }, std::chrono::seconds(2));
          CpuTime after = cpuOf(editor.pid);
          editorCpu->statMs = (after.statMs - before.statMs) / keys;
          editorCpu->schedMs = (after.schedMs - before.schedMs) / keys;
          *ownCpu = (ownCpuMs() - ownBefore) / keys;
          return ok;
        };
        CpuTime warm, alone, with;
        double ownWarm = 0, ownAlone = 0, ownWith = 0;
        // The first keys find an editor still laying out its text; then the editor alone, and
        // the editor with the delegate reading (its first key only records).
        if (!phase(false, &warm, &ownWarm) || !phase(false, &alone, &ownAlone) ||
            !phase(true, &with, &ownWith)) {
          std::fprintf(stderr, "keys went missing in the %s editor\n", toolkitName(toolkit));
          stopDesktop();
          return 1;
        }
        std::printf(
            "%-5s %9zu  %8.3f ms %8.3f ms  %8.3f ms  %6.3f (%.2f) %6.3f (%.2f) %6.3f (%.2f) ms\n",
            toolkitName(toolkit), size, percentile(decisions, 0.5), percentile(decisions, 0.99),
            ownWith - ownAlone, alone.schedMs, alone.statMs, with.schedMs, with.statMs,
            with.schedMs - alone.schedMs, with.statMs - alone.statMs);
        std::fflush(stdout);
        session->stopProgram(editor.pid);
      }
    }
  }
  stopDesktop();
  return 0;
}
