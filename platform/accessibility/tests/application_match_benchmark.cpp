// By hand, not a test: what the first title of an application costs, the reading of every
// installed desktop entry and the matching, over a folder of generated entries as large as a
// well-stocked desktop's (the count is the benchmark's argument).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "accessibility/atspi/application_match.h"
#include "foundation/desktop_entries.h"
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
  for (auto _ : state) benchmark::DoNotOptimize(desktopentries::installedApplications());
}
BENCHMARK(InstalledApplications)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

void MatchingByExecutable(benchmark::State& state) {
  testing_support::TemporaryFolder folder("match-bench-");
  fill(folder.path() / "share" / "applications", static_cast<int>(state.range(0)));
  ::setenv("XDG_DATA_HOME", (folder.path() / "data").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (folder.path() / "share").c_str(), 1);
  std::vector<DesktopEntry> entries = desktopentries::installedApplications();
  appmatch::ProcessFacts facts;
  facts.executable = entries.empty() ? "" : entries.front().programs.front();
  facts.arguments = {"--window", std::to_string(state.range(0) - 1)};
  for (auto _ : state) benchmark::DoNotOptimize(appmatch::matchingEntry(facts, entries));
}
BENCHMARK(MatchingByExecutable)->Arg(300)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
