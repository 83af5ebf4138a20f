// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-16 text helpers: conversion to and from UTF-8, the path operations of the platform's string
// class, and the character sets the key classes are defined by. Lengths count UTF-16 code units.
#pragma once

#include <string>
#include <string_view>

namespace ustr {

// Ill-formed input (an unpaired surrogate, a bad UTF-8 sequence) becomes U+FFFD.
std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view text);

// The last path component: "/a/b/Editor.app" gives "Editor.app"; trailing slashes are ignored;
// "/" gives "/".
std::u16string lastPathComponent(std::u16string_view path);
// Removes the extension of the last component: "/a/Editor.app" gives "/a/Editor". A leading dot
// does not start an extension (".app" stays).
std::u16string stringByDeletingPathExtension(std::u16string_view path);
// Appends one component with exactly one slash between.
std::u16string stringByAppendingPathComponent(std::u16string_view path, std::u16string_view part);
// Appends "." and the extension.
std::u16string stringByAppendingPathExtension(std::u16string_view path, std::u16string_view ext);

// Character sets. Membership is decided per code point; a lone surrogate belongs to neither.
enum class CharacterSet {
  alphanumeric,          // Unicode general categories L, M and N
  whitespaceAndNewline,  // category Z, U+0009 to U+000D and U+0085
};
bool characterIsMember(CharacterSet set, char32_t c) noexcept;
// Removes members of the set from both ends of the text, whole code points at a time.
std::u16string stringByTrimmingCharactersInSet(std::u16string_view text, CharacterSet set);

}  // namespace ustr
