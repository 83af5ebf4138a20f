// SPDX-License-Identifier: GPL-3.0-or-later
// The announcements that stand for keys and clicks, played as timed scripts: each step is a key
// the registry forwarded or an announcement, at a time in milliseconds; what the inference gives,
// at once and once its pauses have passed, is compared with what a user did.
#include "desktop/linux/wayland/input_inference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace wayland;
using Kind = TextAnnouncement::Kind;

struct Step {
  int ms;
  enum What { heard, focus, insert, remove, caret, selection } what;
  std::u16string text = {};
  std::string application = "app";
  std::string path = "/text";
  int offset = -1;  // as the toolkit tells it; -1 when it does not
  int length = -1;
};

// "key:<characters>" or "click", in order.
std::vector<std::u16string> play(const std::vector<Step>& steps) {
  InputInference inference;
  const Clock::time_point start{};
  std::vector<std::u16string> seen;
  auto collect = [&](const std::vector<InferredInput>& inputs) {
    for (const auto& input : inputs) {
      seen.push_back(input.kind == InferredInput::Kind::key ? u"key:" + input.characters
                                                            : u"click");
    }
  };
  for (const Step& step : steps) {
    auto at = start + std::chrono::milliseconds(step.ms);
    if (step.what == Step::heard) {
      collect(inference.due(at));
      inference.heardKey(at);
      continue;
    }
    static const Kind kinds[] = {Kind::focus,  Kind::focus, Kind::insert,
                                 Kind::remove, Kind::caret, Kind::selection};
    collect(inference.take(
        {kinds[step.what], step.application, step.path, step.text, at, step.offset, step.length}));
  }
  collect(inference.due(start + std::chrono::milliseconds(steps.back().ms + 1000)));
  return seen;
}

struct Script {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::u16string> expected;
};

TEST(InputInference, AnnouncementsStandForWhatTheUserDid) {
  const Script scripts[] = {
      {"a forwarded key's insertion is no second key, and its application's later "
       "insertions infer none",
       {{0, Step::focus},
        {100, Step::heard},
        {102, Step::insert, u"a"},
        {103, Step::caret},
        {600, Step::insert, u"b"}},
       {}},
      {"an application that forwards nothing: each typed character is a key, Return too, a "
       "correction's several characters none",
       {{0, Step::focus},
        {100, Step::insert, u"t"},
        {101, Step::caret},
        {150, Step::insert, u"\n"},
        {200, Step::remove, u"teh"},
        {201, Step::insert, u"the"},
        {250, Step::insert, u"\U0001F600"}},
       {u"key:t", u"key:\r", u"key:\U0001F600"}},
      {"a removal alone is Delete once the pause has passed; one over a selection followed by "
       "one character is that character",
       {{0, Step::focus},
        {100, Step::remove, u"x"},
        {300, Step::remove, u"abc"},
        {302, Step::insert, u"q"}},
       {u"key:\u007F", u"key:q"}},
      {"a caret move with no key before it is one click, however many announcements it makes",
       {{0, Step::focus}, {500, Step::caret}, {501, Step::selection}, {502, Step::caret}},
       {u"click"}},
      {"a caret move just after a forwarded key, or just after the text changed, is no click",
       {{0, Step::focus},
        {500, Step::heard},
        {520, Step::caret},
        {1500, Step::insert, u"abc"},
        {1505, Step::caret}},
       {}},
      {"where keys are not forwarded, an arrow just after typing moves the caret alone: a click",
       {{0, Step::focus}, {100, Step::insert, u"t"}, {101, Step::caret}, {140, Step::caret}},
       {u"key:t", u"click"}},
      {"with offsets told, announcements that came close together in a busy moment: a caret "
       "move where the typing put it is none, an arrow's move just after it is a click",
       {{0, Step::focus},
        {100, Step::caret, u"", "app", "/text", 5},
        {500, Step::insert, u"a", "app", "/text", 5, 1},
        {501, Step::caret, u"", "app", "/text", 6},
        {502, Step::caret, u"", "app", "/text", 5}},
       {u"click", u"key:a", u"click"}},
      {"with offsets told, a correction before the caret moves it by the change's difference",
       {{0, Step::focus},
        {100, Step::caret, u"", "app", "/text", 10},
        {500, Step::remove, u"teh", "app", "/text", 6, 3},
        {501, Step::caret, u"", "app", "/text", 7},
        {502, Step::insert, u"the", "app", "/text", 6, 3},
        {503, Step::caret, u"", "app", "/text", 10},
        {520, Step::remove, u"x", "app", "/text", 9, 1},
        {521, Step::caret, u"", "app", "/text", 9}},
       {u"click", u"key:\u007F"}},
      {"a drag after a click: a selection change a while later is a click again",
       {{0, Step::focus}, {500, Step::caret}, {900, Step::selection}},
       {u"click", u"click"}},
      {"announcements of an element without the focus say nothing",
       {{0, Step::focus},
        {100, Step::insert, u"a", "app", "/other"},
        {200, Step::caret, u"", "other-app", "/text"}},
       {}},
      {"a key heard just before the focus moved belongs to the application it left",
       {{0, Step::focus, u"", "gtk3"},
        {100, Step::heard},
        {110, Step::focus, u"", "gtk4"},
        {120, Step::insert, u"a", "gtk4"},
        {600, Step::insert, u"b", "gtk4"}},
       {u"key:a", u"key:b"}},
  };
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.name);
    EXPECT_EQ(play(script.steps), script.expected);
  }
}

}  // namespace
