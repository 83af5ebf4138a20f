// The key-down handler's time per key press over AT-SPI, against the fixture editors on a private
// desktop, next to the floor: the two reads that a key press cannot avoid (the whole text and the
// selected range). Each sample of the handler is followed by one of the floor, so that both see
// the same state of the machine. Run by hand:
//   keydown_over_atspi_bench [SAMPLES] [KEEP_MS]
// KEEP_MS sets how long the backend keeps parents, focused states and application titles (its
// default when left out; 0 keeps nothing, so that every press asks for everything).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "QuillbellDetectorInspection.h"
#include "accessibility/tests/atspi_desktop_fixture.h"

using namespace atspi_testing;
using Clock = std::chrono::steady_clock;

namespace {

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  std::size_t index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[index];
}

}  // namespace

int main(int argc, char** argv) {
  int samples = argc > 1 ? std::atoi(argv[1]) : 200;
  AtspiBackendOptions options;
  if (argc > 2) options.keepFor = std::chrono::milliseconds(std::atoi(argv[2]));
  std::string error;
  testing_support::DesktopSession* session = startDesktop(&error, options);
  if (!session) {
    std::fprintf(stderr, "cannot start the desktop: %s\n", error.c_str());
    return 1;
  }
  auto delegate = std::make_shared<QuillbellAppDelegate>();
  std::printf("%-8s %9s  %12s %12s  %12s %12s  %7s\n", "editor", "chars", "handler med",
              "handler p99", "floor med", "floor p99", "ratio");
  int slot = 0;
  for (Toolkit toolkit : {Toolkit::gtk, Toolkit::qt}) {
    for (std::size_t size : {std::size_t{1000}, std::size_t{100000}, std::size_t{1000000}}) {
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
      AXUIElementRef text = elementAt(editor.areaPoint());
      // The focus event reaches the backend a moment after the window got the focus.
      testing_support::waitUntil(
          [&] {
            CFTypeRef focused;
            return AXUIElementCopyAttributeValue(AXUIElementCreateSystemWide(),
                                                 kAXFocusedUIElementAttribute,
                                                 &focused) == kAXErrorSuccess &&
                   role(cf::as<AXUIElement>(focused)) == kAXTextAreaRole;
          },
          std::chrono::seconds(10));
      // A letter is a checking key: the handler reads, compares with the recorded text and
      // records; the first press only records.
      const NSEvent key = NSEvent::keyDown(u"a");
      delegate->keyDown(key);
      if (!QuillbellDetectorInspection::of(*delegate).previousTextValue ||
          QuillbellDetectorInspection::of(*delegate).previousTextValue->value().size() != size) {
        std::fprintf(stderr, "the handler did not read the %s text area\n", toolkitName(toolkit));
        stopDesktop();
        return 1;
      }
      std::vector<double> handler, floor;
      for (int i = 0; i < samples; ++i) {
        auto start = Clock::now();
        delegate->keyDown(key);
        handler.push_back(milliseconds(Clock::now() - start));
        start = Clock::now();
        CFTypeRef value, range;
        AXUIElementCopyAttributeValue(text, kAXValueAttribute, &value);
        AXUIElementCopyAttributeValue(text, kAXSelectedTextRangeAttribute, &range);
        floor.push_back(milliseconds(Clock::now() - start));
      }
      double handlerMedian = percentile(handler, 0.5), floorMedian = percentile(floor, 0.5);
      std::printf("%-8s %9zu  %9.3f ms %9.3f ms  %9.3f ms %9.3f ms  %7.2f\n", toolkitName(toolkit),
                  size, handlerMedian, percentile(handler, 0.99), floorMedian,
                  percentile(floor, 0.99), handlerMedian / floorMedian);
      std::fflush(stdout);
      session->stopProgram(editor.pid);
    }
  }
  stopDesktop();
  return 0;
}
