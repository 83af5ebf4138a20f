// SPDX-License-Identifier: GPL-3.0-or-later
// Keysyms to key characters, through the platform's key table and libxkbcommon.
#include "desktop/linux/wayland/key_characters.h"

#include <xkbcommon/xkbcommon.h>

#include "desktop/linux/x11/x11_keys.h"
#include "foundation/ustring.h"

namespace wayland {

std::optional<std::u16string> keyCharacters(std::uint32_t keysym, std::uint32_t modifiers) {
  if (keysym == XKB_KEY_NoSymbol || x11::isModifierKeysym(keysym) || x11::isSystemKeysym(keysym)) {
    return std::nullopt;
  }
  if (auto fixed = x11::fixedKeyCharacters(keysym)) return fixed;
  char buffer[16];
  int n = xkb_keysym_to_utf8(keysym, buffer, sizeof buffer);
  // n counts the terminating NUL; a keysym without a character (a dead key) types nothing.
  if (n <= 1) return u"";
  std::u16string text = ustr::fromUtf8(std::string_view(buffer, static_cast<std::size_t>(n - 1)));
  if ((modifiers & kControlModifier) && text.size() == 1) {
    char16_t c = text[0];
    if ((c >= u'@' && c < 0x7F) || c == u' ') text[0] = static_cast<char16_t>(c & 0x1F);
  }
  return text;
}

}  // namespace wayland
