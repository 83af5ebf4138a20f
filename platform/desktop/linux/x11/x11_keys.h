// SPDX-License-Identifier: GPL-3.0-or-later
// What a key press "types", in the form the programs expect of a key event: keys that have a
// character of their own in the platform's key table (Backspace, the arrows, the function and
// editing keys) give that; the others give what the keyboard layout produces.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <optional>
#include <string>

namespace x11 {

// The characters of a key that the key table fixes (Backspace U+007F, Up U+F700, F1 U+F704, ...),
// or none when the layout's own characters stand.
std::optional<std::u16string> fixedKeyCharacters(xkb_keysym_t keysym);

// Modifier and lock keys (Shift, Control, AltGr, Caps Lock, ...) change the state of the keyboard
// and type nothing: they produce no key-down event.
bool isModifierKeysym(xkb_keysym_t keysym);

// Keys that the desktop handles itself (volume, media, brightness, launch keys) and that reach
// no text: they produce no key-down event either.
bool isSystemKeysym(xkb_keysym_t keysym);

}  // namespace x11
