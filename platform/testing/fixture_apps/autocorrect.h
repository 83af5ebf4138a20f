// SPDX-License-Identifier: GPL-3.0-or-later
// The fixture editors' own automatic correction: a few typing slips and the characters whose typing
// makes an editor correct the word before them. Shared by the GTK and the Qt editor.
#pragma once

#include <string_view>

namespace fixture {

// The corrected word for a slip, or empty when the word is no slip. Exact, case-sensitive match:
// the tests type lower-case slips.
inline std::string_view correctionFor(std::string_view word) {
  struct Slip {
    std::string_view typed;
    std::string_view corrected;
  };
  static constexpr Slip kSlips[] = {
      {"teh", "the"},   {"adn", "and"},         {"hte", "the"},         {"taht", "that"},
      {"wiht", "with"}, {"recieve", "receive"}, {"becuase", "because"},
  };
  for (const Slip& slip : kSlips) {
    if (slip.typed == word) return slip.corrected;
  }
  return {};
}

// A space or a punctuation mark ends a word and triggers the correction of the word before it.
inline bool endsWord(char32_t c) {
  return c == U' ' || c == U'.' || c == U',' || c == U';' || c == U':' || c == U'!' || c == U'?';
}

}  // namespace fixture
