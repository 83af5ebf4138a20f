// SPDX-License-Identifier: GPL-3.0-or-later
// What the Add… panel's icons cost: the icon of every application installed on this machine,
// found in the icon theme and drawn at the list's size, through the workspace (folder listings,
// regular files read without blocking) and, for contrast, through Qt's own theme loader.
//   appkit_icon_benchmark [--benchmark_...]   (THEME=name picks the icon theme, default hicolor)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QIcon>
#include <cstdlib>

#include "appkit/workspace.h"
#include "foundation/desktop_entries.h"

namespace {

void BM_WorkspaceIconsOfInstalledApplications(benchmark::State& state) {
  const std::vector<DesktopEntry> entries = desktop_entries::installedApplications();
  for (auto _ : state) {
    for (const DesktopEntry& entry : entries) {
      ImageRef image = NSWorkspace::sharedWorkspace().iconForApplication(entry);
      benchmark::DoNotOptimize(image->icon().pixmap(24, 24));
    }
  }
  state.counters["applications"] = static_cast<double>(entries.size());
}

void BM_QtThemeIconsOfInstalledApplications(benchmark::State& state) {
  const std::vector<DesktopEntry> entries = desktop_entries::installedApplications();
  for (auto _ : state) {
    for (const DesktopEntry& entry : entries) {
      QIcon icon = QIcon::fromTheme(QString::fromStdString(entry.icon));
      benchmark::DoNotOptimize(icon.pixmap(24, 24));
    }
  }
  state.counters["applications"] = static_cast<double>(entries.size());
}

void BM_WorkspaceIconLookupOnly(benchmark::State& state) {
  const std::vector<DesktopEntry> entries = desktop_entries::installedApplications();
  for (auto _ : state) {
    for (const DesktopEntry& entry : entries) {
      benchmark::DoNotOptimize(NSWorkspace::sharedWorkspace().iconForApplication(entry));
    }
  }
}

BENCHMARK(BM_WorkspaceIconsOfInstalledApplications)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkspaceIconLookupOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtThemeIconsOfInstalledApplications)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  const char* theme = std::getenv("THEME");
  QIcon::setThemeName(QString::fromUtf8(theme && *theme ? theme : "hicolor"));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
