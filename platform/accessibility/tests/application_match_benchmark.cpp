// SPDX-License-Identifier: GPL-3.0-or-later
// By hand, not a test: what the first title of an application costs, the reading of every
// installed desktop entry and the matching, over a folder of generated entries as large as a
// well-stocked desktop's (the count is the benchmark's argument); and what finding the window
// with the keyboard costs each time an application announces a change of focus, on a private X
// server, a client window inside a frame as a window manager keeps it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>
#include <xcb/xcb.h>

#include "desktop/linux/atspi/application_match.h"
#include "desktop/linux/atspi/window_stack.h"
#include "desktop/linux/x11/x11_connection.h"
#include "foundation/desktop_entries.h"
#include "testing/desktop_session.h"
#include "testing/temporary_folder.h"

namespace {

namespace fs = std::filesystem;

void fill(const fs::path& applications, int count) {
  fs::create_directories(applications);
  for (int i = 0; i < count; ++i) {
    std::ofstream(applications / ("org.example.App" + std::to_string(i) + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=Application " << i << "\nName[de]=Anwendung "
        << i << "\nGenericName=Tool\nComment=Does things\n"
        << "Exec=env A=1 true --window " << i << " %U\nIcon=org.example.App" << i
        << "\nCategories=Utility;\nStartupWMClass=App" << i << "\n";
  }
}

void InstalledApplications(benchmark::State& state) {
  testing_support::TemporaryFolder folder("match-bench-");
  fill(folder.path() / "share" / "applications", static_cast<int>(state.range(0)));
  ::setenv("XDG_DATA_HOME", (folder.path() / "data").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (folder.path() / "share").c_str(), 1);
  for (auto _ : state) benchmark::DoNotOptimize(desktop_entries::installedApplications());
}
BENCHMARK(InstalledApplications)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

void MatchingByExecutable(benchmark::State& state) {
  testing_support::TemporaryFolder folder("match-bench-");
  fill(folder.path() / "share" / "applications", static_cast<int>(state.range(0)));
  ::setenv("XDG_DATA_HOME", (folder.path() / "data").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (folder.path() / "share").c_str(), 1);
  std::vector<DesktopEntry> entries = desktop_entries::installedApplications();
  app_match::ProcessFacts facts;
  facts.executable = entries.empty() ? "" : entries.front().programs.front();
  facts.arguments = {"--window", std::to_string(state.range(0) - 1)};
  for (auto _ : state) benchmark::DoNotOptimize(app_match::matchingEntry(facts, entries));
}
BENCHMARK(MatchingByExecutable)->Arg(300)->Unit(benchmark::kMicrosecond);

// A frame holding a client window that names this process, with the keyboard on a child of the
// client (as GTK 3 focuses its own child window).
void FocusedWindowOfAProcess(benchmark::State& state) {
  std::string error;
  auto session = testing_support::DesktopSession::start({.accessibility = false}, &error);
  if (!session) {
    state.SkipWithError(error.c_str());
    return;
  }
  auto display = x11::Connection::open(session->display(), &error);
  xcb_connection_t* c = display->get();
  auto make = [&](xcb_window_t parent, bool named) {
    xcb_window_t id = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, parent, 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, display->screen().root_visual, 0, nullptr);
    if (named) {
      const auto pid = static_cast<std::uint32_t>(::getpid());
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, display->atoms().netWmPid,
                          XCB_ATOM_CARDINAL, 32, 1, &pid);
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, 8,
                          "app\0App\0");
    }
    xcb_map_window(c, id);
    return id;
  };
  xcb_window_t client = make(make(display->root(), false), true);
  xcb_window_t inner = make(client, false);
  xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, inner, XCB_CURRENT_TIME);
  xcb_flush(c);
  atspi_x11::WindowStack stack(display);
  if (stack.focusedWindowOf(::getpid()) != client) {
    state.SkipWithError("the client window was not found");
    return;
  }
  const bool withClass = state.range(0) != 0;
  for (auto _ : state) {
    auto found = stack.focusedWindowOf(::getpid());
    benchmark::DoNotOptimize(found);
    if (withClass) benchmark::DoNotOptimize(stack.classOf(*found));
  }
  state.SetLabel(withClass ? "and its class" : "the window alone");
}
BENCHMARK(FocusedWindowOfAProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
