// SPDX-License-Identifier: GPL-3.0-or-later
// The key-down handler on the in-memory desktop, whose reads cost next to nothing, so that what is
// measured is the handler's own work: a checking key that sounds nothing (the common case, which
// naming the change must not slow down), and a key that sounds the alert and hands the change on
// to be named after the key press; and that handing on alone.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <memory>
#include <string>

#include "ChangeAnnouncement.h"
#include "QuillbellAppDelegate.h"
#include "accessibility/memory/memory_desktop.h"
#include "appkit/recording_sound_output.h"
#include "desktop/desktop_services.h"
#include "foundation/user_defaults.h"

namespace {

std::u16string makeText(std::size_t units) {
  std::u16string text;
  const std::u16string words = u"the quick brown fox jumps over the lazy dog ";
  while (text.size() < units) text += words;
  text.resize(units);
  return text;
}

struct Desk {
  Desk() {
    desktop = MemoryDesktop::create();
    output = std::make_shared<RecordingSoundOutput>();
    services = std::make_unique<ScopedDesktopServices>(
        DesktopServices{.accessibility = desktop, .sound = output});
    NSUserDefaults::setStandardDomain("quillbell-keydown-bench");
    popup.addItem(QStringLiteral("Bell"));
    delegate = std::make_shared<QuillbellAppDelegate>();
    delegate->setSoundPopup(&popup);
    auto app = desktop->addApplication(u"Editor", 4242);
    area = desktop->addElement(desktop->addElement(app, u"AXWindow"), u"AXTextArea");
    desktop->setFocusedElement(area);
  }
  ~Desk() { output->finishAll(); }
  void reads(const std::u16string& text, CFRange range) {
    desktop->setAttribute(area, kAXValueAttribute, cf::string(text));
    desktop->setAttribute(area, kAXSelectedTextRangeAttribute,
                          AXValueCreate(kAXValueCFRangeType, &range));
  }

  std::shared_ptr<MemoryDesktop> desktop;
  std::shared_ptr<RecordingSoundOutput> output;
  std::unique_ptr<ScopedDesktopServices> services;
  QComboBox popup;
  std::shared_ptr<QuillbellAppDelegate> delegate;
  MemoryDesktop::Id area = 0;
};

// Typing on at the end of a text: every press compares the whole text before the caret.
void BM_KeyDownThatSoundsNothing(benchmark::State& state) {
  Desk desk;
  const auto units = static_cast<std::size_t>(state.range(0));
  const std::u16string text = makeText(units);
  desk.reads(text, CFRange{static_cast<CFIndex>(units), 0});
  const NSEvent key = NSEvent::keyDown(u"a");
  desk.delegate->keyDown(key);
  for (auto _ : state) desk.delegate->keyDown(key);
  if (!desk.output->played().empty()) state.SkipWithError("a key sounded the alert");
}

// A slip corrected at the space bar: the alert, and the change handed on. Setting the slip up
// again between two presses is not measured.
void BM_KeyDownThatSoundsTheAlert(benchmark::State& state) {
  Desk desk;
  const auto units = static_cast<std::size_t>(state.range(0));
  const std::u16string before = makeText(units);
  const std::u16string slip = before + u"I saw teh";
  const std::u16string corrected = before + u"I saw the ";
  const NSEvent record = NSEvent::keyDown(u"\u007f");
  const NSEvent space = NSEvent::keyDown(u" ");
  for (auto _ : state) {
    state.PauseTiming();
    desk.reads(slip, CFRange{static_cast<CFIndex>(slip.size()), 0});
    desk.delegate->keyDown(record);
    desk.reads(corrected, CFRange{static_cast<CFIndex>(corrected.size()), 0});
    // What the earlier presses handed on, and the sounds they started.
    QCoreApplication::processEvents();
    desk.output->finishAll();
    state.ResumeTiming();
    desk.delegate->keyDown(space);
  }
  if (desk.output->played().size() < static_cast<std::size_t>(state.iterations())) {
    state.SkipWithError("a correction sounded no alert");
  }
}

// What an alert adds to the key path for naming the change: handing the texts on.
void BM_HandingTheChangeOn(benchmark::State& state) {
  Desk desk;
  const auto units = static_cast<std::size_t>(state.range(0));
  CFStringRef recorded = cf::string(makeText(units) + u"I saw teh");
  CFStringRef current = cf::string(makeText(units) + u"I saw the ");
  CFStringRef title = cf::string(u"Editor");
  // With both boxes off the work handed on ends at once, so that the measurement is not held up
  // by running it between the batches.
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  defaults.setValueForKey(cf::boolean(false), kQuillbellShowWhatChangedKey);
  int handed = 0;
  for (auto _ : state) {
    announceChange(recorded, current, {units + 9, 0}, title);
    if (++handed == 64) {
      state.PauseTiming();
      QCoreApplication::processEvents();
      handed = 0;
      state.ResumeTiming();
    }
  }
  QCoreApplication::processEvents();
  defaults.setValueForKey(nullptr, kQuillbellShowWhatChangedKey);
}

BENCHMARK(BM_KeyDownThatSoundsNothing)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_KeyDownThatSoundsTheAlert)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_HandingTheChangeOn)->Arg(1 << 10)->Arg(1 << 20);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
