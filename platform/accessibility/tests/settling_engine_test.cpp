// SPDX-License-Identifier: GPL-3.0-or-later
// The settling engine on its own, without a bus: an application in memory that changes its text,
// announces what it changed and answers the engine's requests, on a clock the test moves by hand.
// Each case is a script of what the user and the application do, with the engine's phase after
// each step and what the steps of each input read.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/linux/atspi/settling_engine.h"
#include "foundation/ustring.h"

namespace {

using namespace atspi_input;
using namespace std::chrono_literals;
using Phase = SettlingEngine::Phase;

// A text element of one application, in memory. Offsets count UTF-16 units (the texts here hold
// no characters outside the Basic Multilingual Plane, so both countings agree).
class Application final : public TextRequests, public SettlingTimer {
 public:
  std::u16string text;
  std::int64_t caret = 0;
  std::int64_t start = 0;  // the selection [start, end); start == end: none
  std::int64_t end = 0;
  Clock::time_point clock = Clock::time_point{} + 1s;
  std::optional<Clock::time_point> wake;
  std::vector<std::string> asked;  // the requests, in order

  void takeInArrived() override {}
  AXError readWholeText(const TextElement&, std::u16string* out) override {
    asked.push_back("text");
    *out = text;
    return kAXErrorSuccess;
  }
  AXError readCharacterCount(const TextElement&, std::int64_t* out) override {
    asked.push_back("count");
    *out = static_cast<std::int64_t>(text.size());
    return kAXErrorSuccess;
  }
  AXError readCaret(const TextElement&, std::int64_t* out) override {
    asked.push_back("caret");
    *out = caret;
    return kAXErrorSuccess;
  }
  AXError readText(const TextElement&, std::int64_t from, std::int64_t to,
                   std::u16string* out) override {
    asked.push_back("run");
    *out = text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    return kAXErrorSuccess;
  }
  AXError readSelection(const TextElement&, std::int64_t* from, std::int64_t* to,
                        std::int64_t* at) override {
    asked.push_back("selection");
    *from = start;
    *to = end;
    *at = caret;
    return kAXErrorSuccess;
  }
  Clock::time_point now() override { return clock; }
  void wakeAt(Clock::time_point when) override { wake = when; }
};

// The user's input, the application's changes and the passing of time, fed to one engine.
class Harness {
 public:
  Harness() {
    engine.whenChangedLate([this] { read("late"); });
  }

  // A key press heard; its steps read the text when the engine runs them.
  void key(const std::u16string& characters) {
    std::u16string label = u"key " + characters;
    engine.heard(
        HeardKey{app.clock, engine.logEnd(), "app", !characters.empty(), typedText(characters)},
        [this, label] { read(ustr::toUtf8(label)); });
  }
  void click() {
    engine.otherInput([this] { decisions.push_back("click"); });
  }
  // What the application does, announced at once unless told otherwise.
  void insert(std::int64_t at, const std::u16string& s) {
    app.text.insert(static_cast<std::size_t>(at), s);
    const auto n = static_cast<std::int64_t>(s.size());
    for (std::int64_t* o : {&app.caret, &app.start, &app.end}) {
      if (*o >= at) *o += n;
    }
    announce_(Kind::insert, at, s);
  }
  void remove(std::int64_t at, std::int64_t n) {
    std::u16string gone =
        app.text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(n));
    app.text.erase(static_cast<std::size_t>(at), static_cast<std::size_t>(n));
    for (std::int64_t* o : {&app.caret, &app.start, &app.end}) {
      if (*o >= at + n) {
        *o -= n;
      } else if (*o > at) {
        *o = at;
      }
    }
    announce_(Kind::remove, at, gone);
  }
  void moveCaret(std::int64_t to) {
    app.caret = app.start = app.end = to;
    announce_(Kind::caret, to, u"");
  }
  void select(std::int64_t from, std::int64_t to) {
    app.start = from;
    app.end = to;
    app.caret = from;
    announce_(Kind::caret, from, u"");
    announce_(Kind::selection, 0, u"");
  }
  // Time passes; the engine wakes when it asked to.
  void pass(std::chrono::milliseconds ms) {
    Clock::time_point until = app.clock + ms;
    for (int i = 0; i < 100 && app.wake && *app.wake <= until; ++i) {
      app.clock = std::max(app.clock, *app.wake);
      app.wake.reset();
      engine.wake();
    }
    app.clock = until;
  }

  Application app;
  SettlingEngine engine{app, app, {10ms, 300ms}};
  // What each input's steps read: "<input>: <text> (location, length)", or "<input>: plain"
  // when the engine keeps no text and the steps would read the application itself.
  std::vector<std::string> decisions;

 private:
  void read(const std::string& label) {
    const atspi_text::KeptText* kept = nullptr;
    EXPECT_EQ(engine.keptText(element_, &kept), kAXErrorSuccess);
    if (!kept || !kept->selectionKnown()) {
      decisions.push_back(label + ": plain");
      return;
    }
    CFRange range = kept->range();
    decisions.push_back(label + ": " + ustr::toUtf8(kept->text()) + " (" +
                        std::to_string(range.location) + ", " + std::to_string(range.length) + ")");
  }
  void announce_(Kind kind, std::int64_t offset, const std::u16string& s) {
    Announcement a;
    a.arrived = app.clock;
    a.application = "app";
    a.path = "/text";
    a.kind = kind;
    a.offset = offset;
    a.length = static_cast<std::int64_t>(s.size());
    a.text = s;
    engine.announced(std::move(a));
  }

  TextElement element_{"app", "/text", std::make_shared<int>(0)};
};

// Types a word key by key, as an editor that handles each key at once: the key is heard, the
// application inserts its character and moves the caret, and the keys come 30 ms apart.
void typeWord(Harness& h, const std::u16string& word) {
  for (char16_t c : word) {
    h.key(std::u16string(1, c));
    h.pass(1ms);
    h.insert(h.app.caret, std::u16string(1, c));
    h.moveCaret(h.app.caret);
    h.pass(29ms);
  }
}

struct Step {
  const char* what;
  std::function<void(Harness&)> act;
  Phase phase;                            // the engine's phase afterwards
  std::vector<std::string> decided = {};  // the steps that ran during this step, in order
};

struct Script {
  const char* name;
  std::u16string text;  // the application's text when the script starts, the caret at its end
  std::vector<Step> steps;
};

void PrintTo(const Script& script, std::ostream* os) { *os << script.name; }

// Every script starts with a first key that reads the whole text (there is nothing kept yet).
const Script kScripts[] = {
    {"a letter is read once its burst has paused",
     u"I saw",
     {{"a space is heard", [](Harness& h) { h.key(u" "); }, Phase::waiting},
      {"the editor inserts it", [](Harness& h) { h.pass(1ms), h.insert(5, u" "); }, Phase::waiting},
      {"the caret follows", [](Harness& h) { h.moveCaret(6); }, Phase::waiting},
      {"the pause ends the burst",
       [](Harness& h) { h.pass(10ms); },
       Phase::idle,
       {"key  : I saw  (6, 0)"}}}},
    {"a key that changes nothing is read at the bound",
     u"abc",
     {{"Escape is heard", [](Harness& h) { h.key(u"\u001B"); }, Phase::waiting},
      {"still nothing", [](Harness& h) { h.pass(299ms); }, Phase::waiting},
      {"the bound", [](Harness& h) { h.pass(1ms); }, Phase::idle, {"key \u001B: abc (3, 0)"}}}},
    {"the next key ends the burst before",
     u"ab",
     {{"c is heard and typed",
       [](Harness& h) { h.key(u"c"), h.pass(1ms), h.insert(2, u"c"), h.moveCaret(3); },
       Phase::waiting},
      {"d is heard at once",
       [](Harness& h) { h.pass(2ms), h.key(u"d"); },
       Phase::waiting,
       {"key c: abc (3, 0)"}},
      {"and typed", [](Harness& h) { h.pass(1ms), h.insert(3, u"d"), h.moveCaret(4); },
       Phase::waiting},
      {"its pause", [](Harness& h) { h.pass(10ms); }, Phase::idle, {"key d: abcd (4, 0)"}}}},
    {"a click waits for the key before it and runs at once when nothing waits",
     u"ab",
     {{"a key, then a click", [](Harness& h) { h.key(u"x"), h.click(); }, Phase::waiting},
      {"the key is typed", [](Harness& h) { h.pass(1ms), h.insert(2, u"x"), h.moveCaret(3); },
       Phase::waiting},
      {"both run in order",
       [](Harness& h) { h.pass(10ms); },
       Phase::idle,
       {"key x: abx (3, 0)", "click"}},
      {"a click alone", [](Harness& h) { h.click(); }, Phase::idle, {"click"}}}},
    {"a change nobody announced fails the check, which is made again, then read whole",
     u"abc",
     {{"a letter changes with no announcement",
       [](Harness& h) { h.app.text[0] = u'x', h.key(u"d"); }, Phase::waiting},
      {"d is typed", [](Harness& h) { h.pass(1ms), h.insert(3, u"d"), h.moveCaret(4); },
       Phase::waiting},
      {"the pause: the check fails", [](Harness& h) { h.pass(10ms); }, Phase::waiting},
      {"twice more", [](Harness& h) { h.pass(8ms); }, Phase::waiting},
      {"the third time it reads the whole text",
       [](Harness& h) { h.pass(4ms); },
       Phase::idle,
       {"key d: xbcd (4, 0)"}}}},
    {"a correction after the key's reading is read at once, with no key after it",
     u"I saw teh",
     {{"the space is typed",
       [](Harness& h) { h.key(u" "), h.pass(1ms), h.insert(9, u" "), h.moveCaret(10); },
       Phase::waiting},
      {"its burst has paused",
       [](Harness& h) { h.pass(10ms); },
       Phase::idle,
       {"key  : I saw teh  (10, 0)"}},
      {"the editor removes the slip, late", [](Harness& h) { h.pass(5ms), h.remove(6, 3); },
       Phase::waiting},
      {"a pause before the fix does not end it", [](Harness& h) { h.pass(20ms); }, Phase::waiting},
      {"the fix", [](Harness& h) { h.insert(6, u"the"); }, Phase::waiting},
      {"once the change has paused it is read",
       [](Harness& h) { h.pass(10ms); },
       Phase::idle,
       {"late: I saw the  (10, 0)"}},
      {"the next key reads on from there",
       [](Harness& h) { h.key(u"c"), h.pass(1ms), h.insert(10, u"c"), h.moveCaret(11); },
       Phase::waiting},
      {"its pause",
       [](Harness& h) { h.pass(10ms); },
       Phase::idle,
       {"key c: I saw the c (11, 0)"}}}},
    {"a late change at or after the caret is left to the next key",
     u"abc",
     {{"c is read", [](Harness& h) { typeWord(h, u"d"); }, Phase::idle, {"key d: abcd (4, 0)"}},
      {"the editor appends", [](Harness& h) { h.insert(4, u"!"); }, Phase::idle},
      {"long after", [](Harness& h) { h.pass(400ms); }, Phase::idle}}},
    {"a change announced after the next key was heard is that key's to read",
     u"I saw teh",
     {{"the space is read",
       [](Harness& h) { typeWord(h, u" "); },
       Phase::idle,
       {"key  : I saw teh  (10, 0)"}},
      {"c is heard before the correction", [](Harness& h) { h.key(u"c"); }, Phase::waiting},
      {"the correction, then c",
       [](Harness& h) {
         h.pass(1ms), h.remove(6, 3), h.insert(6, u"the"), h.insert(10, u"c"), h.moveCaret(11);
       },
       Phase::waiting},
      {"c reads both",
       [](Harness& h) { h.pass(10ms); },
       Phase::idle,
       {"key c: I saw the c (11, 0)"}}}},
    {"a late change before the selection is read at once",
     u"I saw the cat",
     {{"the word is selected", [](Harness& h) { h.key(u"\uF702"), h.pass(1ms), h.select(6, 9); },
       Phase::waiting},
      {"and read",
       [](Harness& h) { h.pass(10ms); },
       Phase::idle,
       {"key \uF702: I saw the cat (6, 3)"}},
      {"the editor changes a word before it", [](Harness& h) { h.remove(2, 3); }, Phase::waiting},
      {"and puts its fix in", [](Harness& h) { h.pass(2ms), h.insert(2, u"was"); }, Phase::waiting},
      {"the pause",
       [](Harness& h) { h.pass(10ms); },
       Phase::idle,
       {"late: I was the cat (6, 3)"}}}},
    {"a key's own change after its steps is left to the next key",
     u"I saw the cat",
     {{"the word is selected", [](Harness& h) { h.key(u"\uF702"), h.pass(1ms), h.select(6, 9); },
       Phase::waiting},
      {"and read",
       [](Harness& h) { h.pass(10ms); },
       Phase::idle,
       {"key \uF702: I saw the cat (6, 3)"}},
      {"a is heard", [](Harness& h) { h.key(u"a"); }, Phase::waiting},
      {"the editor is slower than the bound",
       [](Harness& h) { h.pass(300ms); },
       Phase::idle,
       {"key a: I saw the cat (6, 3)"}},
      {"then types over the selection",
       [](Harness& h) { h.remove(6, 3), h.insert(6, u"a"), h.moveCaret(7); }, Phase::idle},
      {"long after", [](Harness& h) { h.pass(400ms); }, Phase::idle}}},
};

class SettlingScripts : public ::testing::TestWithParam<Script> {};

TEST_P(SettlingScripts, PhasesAndReads) {
  const Script& script = GetParam();
  Harness h;
  h.app.text = script.text;
  h.app.caret = h.app.start = h.app.end = static_cast<std::int64_t>(script.text.size());
  // A first key that changes nothing reads the whole text: from here on it is kept.
  h.key(u"\uF703");
  h.pass(300ms);
  ASSERT_EQ(h.decisions.size(), 1u);
  ASSERT_EQ(h.engine.phase(), Phase::idle);
  EXPECT_EQ(h.app.asked.front(), "text");
  for (const Step& step : script.steps) {
    SCOPED_TRACE(step.what);
    std::size_t before = h.decisions.size();
    step.act(h);
    EXPECT_EQ(h.engine.phase(), step.phase);
    std::vector<std::string> decided(h.decisions.begin() + static_cast<long>(before),
                                     h.decisions.end());
    EXPECT_EQ(decided, step.decided);
  }
}

INSTANTIATE_TEST_SUITE_P(Engine, SettlingScripts, ::testing::ValuesIn(kScripts),
                         [](const auto& param) {
                           std::string name;
                           for (const char* c = param.param.name; *c; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

// The requests behind a reading: a whole read when nothing is kept, then the cheap check.
TEST(SettlingEngine, KeepsTheTextAndChecksItWithThreeSmallRequests) {
  Harness h;
  h.app.text = u"I saw";
  h.app.caret = h.app.start = h.app.end = 5;
  typeWord(h, u" ");
  EXPECT_EQ(h.app.asked, (std::vector<std::string>{"text", "count", "selection"}));
  h.app.asked.clear();
  typeWord(h, u"a");
  EXPECT_EQ(h.app.asked, (std::vector<std::string>{"count", "caret", "run"}));
  EXPECT_EQ(h.decisions.back(), "key a: I saw a (7, 0)");
}

// Outside an input's own steps the kept text is never handed out, and reads go to the
// application: it may hold changes that belong to input still waiting.
TEST(SettlingEngine, HandsOutTheKeptTextOnlyDuringAnInputsSteps) {
  Harness h;
  h.app.text = u"abc";
  h.app.caret = h.app.start = h.app.end = 3;
  typeWord(h, u"d");
  const atspi_text::KeptText other;
  const atspi_text::KeptText* kept = &other;
  TextElement element{"app", "/text", std::make_shared<int>(0)};
  EXPECT_EQ(h.engine.keptText(element, &kept), kAXErrorSuccess);
  EXPECT_EQ(kept, nullptr);
  h.key(u"e");
  EXPECT_EQ(h.engine.phase(), Phase::waiting);
  EXPECT_EQ(h.engine.keptText(element, &kept), kAXErrorSuccess);
  EXPECT_EQ(kept, nullptr);
}

// Without a handler the engine watches nothing: a late correction waits for the next key.
TEST(SettlingEngine, WithoutALateChangeHandlerALateCorrectionWaitsForTheNextKey) {
  Harness h;
  h.engine.whenChangedLate(nullptr);
  h.app.text = u"I saw teh";
  h.app.caret = h.app.start = h.app.end = 9;
  typeWord(h, u" ");
  h.remove(6, 3);
  h.insert(6, u"the");
  h.pass(400ms);
  EXPECT_EQ(h.engine.phase(), Phase::idle);
  EXPECT_EQ(h.decisions, (std::vector<std::string>{"key  : I saw teh  (10, 0)"}));
}

}  // namespace
