// SPDX-License-Identifier: GPL-3.0-or-later
// Random editing in the fixture editors, typed with real keys while Quillbell's delegate listens
// in this process: after every key, what the delegate recorded from the kept text must equal a
// whole read of the settled editor, and its alerts must equal those of the plain detector run on
// whole reads. The steps: letters, spaces and punctuation (slips among the words, which the
// editors correct themselves), BackSpace and Delete, caret moves, selections, copy and paste,
// Return, and the whole text set from outside (a change after the last key, which the delegate
// judges when it is made). A fixed seed; QUILLBELL_DIFFERENTIAL_STEPS=N asks for N steps per
// editor.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "QuillbellDetectorInspection.h"
#include "TextChangeCheck.h"
#include "accessibility/tests/atspi_desktop_fixture.h"
#include "appkit/recording_sound_output.h"
#include "desktop/desktop_services.h"
#include "desktop/linux/x11/x11_desktop.h"
#include "testing/process.h"

namespace {

using namespace atspi_testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs the main loop (the backend's timers and the X11 monitor live there) until `done`.
template <class F>
bool pumpUntil(F&& done, std::chrono::milliseconds timeout) {
  auto until = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > until) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// One editing step: the xdotool arguments after "xdotool", or text set from outside.
struct Step {
  std::vector<std::string> xdotool;
  std::optional<std::u16string> setText;
  std::string describe() const {
    if (setText) return "text set from outside";
    std::string out;
    for (const auto& a : xdotool) out += a + " ";
    return out;
  }
};

class Steps {
 public:
  explicit Steps(unsigned seed) : random_(seed) {}
  // The steps of one action: a word is typed one key a step.
  std::vector<Step> next() {
    static const char* kWords[] = {"the", "cat", "saw", "teh", "dog", "adn", "a", "hte", "sleep"};
    static const char* kMoves[] = {"Left", "Right", "Up", "Down", "Home", "End"};
    static const char* kMarks[] = {"period", "comma", "space", "space", "Return"};
    int roll = pick(100);
    auto key = [](std::string name) { return Step{{"key", std::move(name)}, std::nullopt}; };
    if (roll < 30) {
      std::vector<Step> word;
      for (const char* c = kWords[pick(std::size(kWords))]; *c; ++c) word.push_back(key({*c}));
      word.push_back(key("space"));
      return word;
    }
    if (roll < 40) return {key(kMarks[pick(std::size(kMarks))])};
    if (roll < 50) return {key("BackSpace")};
    if (roll < 54) return {key("Delete")};
    if (roll < 76) return {key(kMoves[pick(std::size(kMoves))])};
    if (roll < 84) return {key(pick(2) ? "shift+Left" : "shift+Right")};
    if (roll < 86) return {key("ctrl+a")};
    if (roll < 92)
      return {key("shift+Left"), key("shift+Left"), key("ctrl+c"), key("End"), key("ctrl+v")};
    if (roll < 96) return {key({static_cast<char>('a' + pick(26))})};
    if (roll < 98) {
      std::u16string text = u"I saw the cat\nand the dog ";
      text.resize(static_cast<std::size_t>(pick(static_cast<int>(text.size()) + 1)));
      return {Step{{}, text}};
    }
    return {key("BackSpace"), key("BackSpace")};
  }

 private:
  int pick(std::size_t n) {
    return static_cast<int>(std::uniform_int_distribution<std::size_t>(0, n - 1)(random_));
  }
  std::mt19937 random_;
};

class Differential : public ::testing::TestWithParam<Toolkit> {
 protected:
  static void SetUpTestSuite() {
    // The GTK editor corrects a word in an idle callback after the insertion. Slowed down by
    // AddressSanitizer and a loaded machine, that can come more than the usual 10 ms pause after
    // the key's first announcements, and a correction that misses the key's reading is heard at the
    // next key: right, but then no whole read afterwards shows the state the key was read in.
    // 40 ms was once too short with four other desktop tests and browsers running beside it.
    AtspiBackendOptions options;
    options.announcementsPause = std::chrono::milliseconds(100);
    std::string error;
    ASSERT_TRUE(startDesktop(&error, options)) << error;
  }
  static void TearDownTestSuite() { stopDesktop(); }
};

TEST_P(Differential, TheKeptTextAndTheAlertsEqualThoseOfWholeReads) {
  const char* asked = std::getenv("QUILLBELL_DIFFERENTIAL_STEPS");
  const int steps = asked ? std::max(1, std::atoi(asked)) : 500;
  std::string error;
  Editor editor;
  ASSERT_TRUE(launchEditor(GetParam(), 600, 40, &editor, &error)) << error;
  ASSERT_TRUE(focusWindow(editor));

  // The delegate reads through the backend that follows announcements; the reference reads the
  // same editor whole, through a backend that does not.
  auto output = std::make_shared<RecordingSoundOutput>();
  X11DesktopServices x11 = openX11DesktopServices(&error);
  ASSERT_TRUE(x11.events) << error;
  ScopedDesktopServices services(DesktopServices{
      .accessibility = AXGetBackend(), .events = std::move(x11.events), .sound = output});
  AtspiBackendOptions plainOptions;
  plainOptions.followAnnouncements = false;
  auto plain = makeAtspiBackend(plainOptions);

  QComboBox popup;
  popup.addItem("Bell");
  auto delegate = std::make_shared<QuillbellAppDelegate>();
  delegate->setSoundPopup(&popup);
  delegate->applicationDidFinishLaunching(NSNotification{});
  std::vector<std::u16string> heard;
  NSEvent::addGlobalMonitorForEventsMatchingMask(
      NSKeyDownMask, [&](const NSEvent& event) { heard.push_back(event.characters()); });

  // The editor's text area as the reference reads it.
  AXUIElementRef area;
  ASSERT_TRUE(pumpUntil(
      [&] {
        AXUIElementRef found;
        if (AXUIElementCopyElementAtPosition(
                plain->createSystemWide(), static_cast<float>(editor.areaPoint().x),
                static_cast<float>(editor.areaPoint().y), &found) != kAXErrorSuccess) {
          return false;
        }
        area = found;
        return role(area) == kAXTextAreaRole;
      },
      10s));
  auto wholeRead = [&](std::u16string* text, CFRange* range) {
    CFTypeRef value;
    CFTypeRef selected;
    if (AXUIElementCopyAttributeValue(area, kAXValueAttribute, &value) != kAXErrorSuccess ||
        AXUIElementCopyAttributeValue(area, kAXSelectedTextRangeAttribute, &selected) !=
            kAXErrorSuccess) {
      return false;
    }
    *text = cf::as<CFString>(value)->value();
    return AXValueGetValue(selected, kAXValueCFRangeType, range);
  };

  std::optional<std::u16string> referenceText;
  RecordedRange referenceRange;
  Steps random(20261219);
  int done = 0;
  int alerts = 0;
  int compared = 0;
  while (done < steps) {
    for (const Step& step : random.next()) {
      SCOPED_TRACE("step " + std::to_string(done) + ": " + step.describe());
      ++done;
      // The test asks to be told when the input is handled only once the editor has taken it in
      // (two whole reads a little apart agree) and its announcements are in: input heard after
      // a key ends that key's burst, so asking at once would cut a late editor's key short.
      auto settled = [&] {
        for (int round = 0; round < 20; ++round) {
          std::u16string before, after;
          CFRange was{}, is{};
          if (!wholeRead(&before, &was)) return false;
          pumpUntil([] { return false; }, 15ms);
          if (!wholeRead(&after, &is)) return false;
          if (before == after && was.location == is.location && was.length == is.length) break;
        }
        pumpUntil([] { return false; }, 15ms);
        bool handled = false;
        AXAfterPendingInput([&] { handled = true; });
        return pumpUntil([&] { return handled; }, 5s);
      };
      std::size_t alertsBefore = output->played().size();
      std::u16string characters;
      if (step.setText) {
        // Set from outside, the text changes before the recorded caret with no key since: the
        // delegate judges the change when it is made, as the next checking key would.
        ASSERT_EQ(AXUIElementSetAttributeValue(area, kAXValueAttribute, cf::string(*step.setText)),
                  kAXErrorSuccess);
        ASSERT_TRUE(settled()) << "the change was never handled";
        if (!referenceText || referenceRange.location + referenceRange.length == 0) {
          EXPECT_EQ(output->played().size(), alertsBefore);
          continue;
        }
      } else {
        std::size_t keysBefore = heard.size();
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), step.xdotool.begin(), step.xdotool.end());
        // The main loop runs while the key is sent, so that the key and the editor's
        // announcements come in as they would to Quillbell.
        pid_t typist = testing_support::spawn(argv, {desktop()->environment(), {}, "", ""}, &error);
        ASSERT_GT(typist, 0) << error;
        ASSERT_TRUE(pumpUntil([&] { return heard.size() > keysBefore; }, 5s)) << "no key heard";
        ASSERT_EQ(testing_support::waitFor(typist, 5s), 0);
        ASSERT_TRUE(settled()) << "the key was never handled";
        characters = heard.back();
      }
      bool alerted = output->played().size() > alertsBefore;
      output->finishAll();

      std::u16string text;
      CFRange range;
      ASSERT_TRUE(wholeRead(&text, &range));
      auto recorded = QuillbellDetectorInspection::of(*delegate);
      ASSERT_TRUE(recorded.previousTextValue);
      EXPECT_EQ(recorded.previousTextValue->value(), text) << "the kept text";
      EXPECT_EQ(recorded.previousSelectedRange.location,
                static_cast<std::uint64_t>(range.location));
      EXPECT_EQ(recorded.previousSelectedRange.length, static_cast<std::uint64_t>(range.length));

      bool expected = false;
      const bool checking = step.setText || !QuillbellAppDelegate::isRecordingKey(characters);
      if (checking && referenceText && referenceRange.location != 0) {
        std::u16string_view current = text;
        const RecordedRange now{static_cast<std::uint64_t>(range.location),
                                static_cast<std::uint64_t>(range.length)};
        expected = changedBehindUser(&current, now, *referenceText, referenceRange,
                                     textTypedBy(characters));
        ++compared;
      }
      EXPECT_EQ(alerted, expected) << "the alert";
      alerts += alerted ? 1 : 0;
      referenceText = text;
      referenceRange = {static_cast<std::uint64_t>(range.location),
                        static_cast<std::uint64_t>(range.length)};
      if (::testing::Test::HasFailure()) return;
    }
  }
  RecordProperty("steps", done);
  RecordProperty("comparisons", compared);
  RecordProperty("alerts", alerts);
  std::printf("%s: %d steps, %d comparisons, %d alerts\n", toolkitName(GetParam()), done, compared,
              alerts);
  EXPECT_GT(alerts, 0) << "the editor's corrections were never heard";
  desktop()->stopProgram(editor.pid);
}

INSTANTIATE_TEST_SUITE_P(Toolkits, Differential, ::testing::Values(Toolkit::gtk, Toolkit::qt),
                         [](const auto& p) { return std::string(toolkitName(p.param)); });

}  // namespace
