// SPDX-License-Identifier: GPL-3.0-or-later
// What a key press typed, from what a toolkit forwards of it to the accessibility registry: the
// keysym and the modifier bits (the registry's own numbering), in the form the programs expect
// of a key event, as the X11 source gives it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace wayland {

// The registry's modifier bits that change what a key types.
inline constexpr std::uint32_t kShiftModifier = 1u << 0;
inline constexpr std::uint32_t kControlModifier = 1u << 2;

// The characters of the key, or none for a key that produces no key-down event (modifier and
// lock keys, the desktop's own media and launch keys). Keys of the platform's key table (Delete,
// the arrows, the function keys) give their fixed characters; with Control held, a key whose
// character lies between '@' and '~' (or the space bar) types its control character, as the
// keyboard's own state would.
std::optional<std::u16string> keyCharacters(std::uint32_t keysym, std::uint32_t modifiers);

}  // namespace wayland
