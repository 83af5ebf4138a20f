// SPDX-License-Identifier: GPL-3.0-or-later
// Forwarded keysyms become the characters the X11 source gives for the same keys.
#include "desktop/linux/wayland/key_characters.h"

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

namespace {

using wayland::keyCharacters;

TEST(KeyCharacters, KeysymsTypeWhatTheKeyboardWould) {
  struct Case {
    std::uint32_t keysym;
    std::uint32_t modifiers;
    std::optional<std::u16string> expected;
  } const cases[] = {
      {XKB_KEY_a, 0, u"a"},
      {XKB_KEY_A, wayland::kShiftModifier, u"A"},
      {XKB_KEY_eacute, 0, u"\u00E9"},
      {XKB_KEY_space, 0, u" "},
      {XKB_KEY_BackSpace, 0, u"\u007F"},
      {XKB_KEY_Left, 0, u"\uF702"},
      {XKB_KEY_c, wayland::kControlModifier, u"\u0003"},
      {XKB_KEY_Shift_L, wayland::kShiftModifier, std::nullopt},
      {XKB_KEY_Caps_Lock, 0, std::nullopt},
      {XKB_KEY_XF86AudioRaiseVolume, 0, std::nullopt},
      {XKB_KEY_dead_acute, 0, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keysym);
    EXPECT_EQ(keyCharacters(c.keysym, c.modifiers), c.expected);
  }
}

}  // namespace
