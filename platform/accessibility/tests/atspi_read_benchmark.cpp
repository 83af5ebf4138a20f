// SPDX-License-Identifier: GPL-3.0-or-later
// The cost of the two reads a key press cannot avoid (the whole text, and the selected range) in
// GTK and Qt text areas holding 1 K, 100 K and 1 M characters, on a private desktop, and of all
// that the detector reads at one key press for comparison. Run by hand:
//   atspi_read_benchmark [--benchmark_repetitions=N ...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "accessibility/tests/atspi_desktop_fixture.h"

using namespace atspi_testing;

namespace {

// The size check makes a partly loaded text count as an error, so no time is reported for a read
// of fewer characters than the benchmark's name promises.
void readValue(benchmark::State& state, AXUIElementRef text, std::size_t characters) {
  for (auto _ : state) {
    CFTypeRef value;
    if (AXUIElementCopyAttributeValue(text, kAXValueAttribute, &value) != kAXErrorSuccess ||
        cf::as<CFString>(value)->value().size() != characters) {
      // SkipWithError only marks the run as failed; the loop has to be left by hand.
      state.SkipWithError("the text could not be read");
      break;
    }
    // Without this the compiler could treat the fetched value as unused.
    benchmark::DoNotOptimize(value);
  }
}

void readRange(benchmark::State& state, AXUIElementRef text, std::size_t characters) {
  for (auto _ : state) {
    CFTypeRef value;
    CFRange range;
    // The conditions run in this order because the range is filled only by AXValueGetValue. The
    // caret must stand at the end of the text: with 1000 characters the location has to be 1000.
    // The length is not checked.
    if (AXUIElementCopyAttributeValue(text, kAXSelectedTextRangeAttribute, &value) !=
            kAXErrorSuccess ||
        !AXValueGetValue(value, kAXValueCFRangeType, &range) ||
        range.location != static_cast<std::int64_t>(characters)) {
      state.SkipWithError("the selected range could not be read");
      break;
    }
    benchmark::DoNotOptimize(value);
  }
}

// Everything the detector reads at one key press, each read preceded by a names request: the
// focused element, the walk up to the application's title, then role, range and text.
CFTypeRef listedValue(const AXUIElementRef& element, const char16_t* name) {
  CFArrayRef names;
  // The names are not searched for the wanted one; the request is made for its cost. A failure of
  // either request comes back as null, so callers test for that alone.
  if (AXUIElementCopyAttributeNames(element, &names) != kAXErrorSuccess) return nullptr;
  CFTypeRef value;
  return AXUIElementCopyAttributeValue(element, name, &value) == kAXErrorSuccess ? value : nullptr;
}

void readAsAKeyPress(benchmark::State& state, Editor editor, std::size_t characters) {
  // The focus is moved before the timed loop, so its cost stays out of the result. It is needed
  // because the reads start from whatever element the whole desktop reports as focused, and
  // several editors are open by then.
  if (!focusWindow(editor)) {
    state.SkipWithError("the editor could not be given the focus");
    return;
  }
  AXUIElementRef systemWide = AXUIElementCreateSystemWide();
  for (auto _ : state) {
    auto focused = cf::as<AXUIElement>(listedValue(systemWide, kAXFocusedUIElementAttribute));
    AXUIElementRef element = focused;
    CFTypeRef title;
    // The walk starts at the focused element itself and looks at no more than 32 elements, so a
    // very deep or circular parent chain still ends. The title then stays null and the check below
    // reports a failed read. With the application five parents up, one pass makes 1 focus, 6 role,
    // 5 parent, 1 title and 3 final reads: 16, or 32 requests with the names.
    for (int depth = 0; element && depth < 32; ++depth) {
      auto role = cf::as<CFString>(listedValue(element, kAXRoleAttribute));
      if (role && role->value() == kAXApplicationRole) {
        title = listedValue(element, kAXTitleAttribute);
        break;
      }
      element = cf::as<AXUIElement>(listedValue(element, kAXParentAttribute));
    }
    CFTypeRef role = listedValue(focused, kAXRoleAttribute);
    CFTypeRef range = listedValue(focused, kAXSelectedTextRangeAttribute);
    auto value = cf::as<CFString>(listedValue(focused, kAXValueAttribute));
    if (!title || !role || !range || !value || value->value().size() != characters) {
      state.SkipWithError("a read failed");
      break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string error;
  testing_support::DesktopSession* session = startDesktop(&error);
  if (!session) {
    std::fprintf(stderr, "cannot start the desktop: %s\n", error.c_str());
    return 1;
  }
  const std::size_t sizes[] = {1000, 100000, 1000000};
  int slot = 0;
  for (Toolkit toolkit : {Toolkit::gtk, Toolkit::qt}) {
    for (std::size_t size : sizes) {
      auto file = session->folder() / ("text-" + std::to_string(size) + ".txt");
      // Both toolkits open the same file for a given size, so the second finds it already written.
      // The stream is a temporary that closes at the end of this statement, before an editor is
      // launched on the file.
      if (!std::filesystem::exists(file)) std::ofstream(file) << sampleText(size);
      Editor editor;
      editor.width = 400;
      editor.height = 330;
      // Three windows to a row: slot 4 goes to x 420, y 345. The steps exceed the 400 by 330
      // window size, so the windows are laid out without overlap and a point in one text area does
      // not fall in another editor.
      int x = (slot % 3) * 420;
      int y = (slot / 3) * 345;
      ++slot;
      if (!launchEditor(toolkit, x, y, &editor, &error, file.string())) {
        std::fprintf(stderr, "%s\n", error.c_str());
        stopDesktop();
        return 1;
      }
      AXUIElementRef text =
          waitForElementAt(editor.areaPoint(), kAXTextAreaRole, std::chrono::seconds(30));
      std::string suffix = std::string(toolkitName(toolkit)) + "/" + std::to_string(size);
      benchmark::RegisterBenchmark(("WholeText/" + suffix).c_str(), readValue, text, size)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("SelectedRange/" + suffix).c_str(), readRange, text, size)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("KeyPressReads/" + suffix).c_str(), readAsAKeyPress, editor,
                                   size)
          ->Unit(benchmark::kMillisecond);
    }
  }
  // Registration above only queues the benchmarks. They run here, with all six editors open, so
  // the desktop must not be stopped before this returns.
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  stopDesktop();
  return 0;
}
