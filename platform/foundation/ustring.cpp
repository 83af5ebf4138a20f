// SPDX-License-Identifier: GPL-3.0-or-later
// UTF conversion, path operations and character sets of the platform's string class.
#include "foundation/ustring.h"

#include <glib.h>

namespace ustr {
namespace {

// Converts between UTF-8 and UTF-16, edits paths as plain text and trims characters by Unicode
// category. Both converters go through whole code points: one is decoded, checked, then appended
// in the other encoding, with U+FFFD standing in for what cannot be represented. Trimming uses the
// same UTF-16 decoding from either end of the text. The path functions do not touch the file
// system, and nothing here keeps state between calls.
constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Expects a code point already checked by the caller, as surrogates are not refused here. U+20AC
// takes the three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void appendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // The remaining 20 bits are split into two halves of ten. For U+1F600 the rest is 0xF600,
    // whose halves 0x3D and 0x200 give D83D DE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// The code point that starts at index i, and how many units it takes.
char32_t codePointAt(std::u16string_view text, std::size_t i, std::size_t* units) {
  char16_t u = text[i];
  // The bounds test comes before the read of the next unit, so a high surrogate at the very end
  // counts as a lone one.
  if (isHighSurrogate(u) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
    *units = 2;
    return 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
  }
  *units = 1;
  return u;  // a lone surrogate stays itself and belongs to no set
}

// The code point that ends just before index end, and how many units it takes.
char32_t codePointBefore(std::u16string_view text, std::size_t end, std::size_t* units) {
  // The caller must pass an end of at least 1.
  char16_t u = text[end - 1];
  if (isLowSurrogate(u) && end >= 2 && isHighSurrogate(text[end - 2])) {
    *units = 2;
    return 0x10000 + ((char32_t(text[end - 2]) - 0xD800) << 10) + (char32_t(u) - 0xDC00);
  }
  *units = 1;
  return u;
}

}  // namespace

std::string toUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    char32_t c = codePointAt(text, i, &n);
    // Only unpaired surrogates can still be in this range, since codePointAt has already combined
    // the pairs.
    if (c >= 0xD800 && c <= 0xDFFF) c = kReplacement;
    appendUtf8(out, c);
    i += n;
  }
  return out;
}

std::u16string fromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    unsigned char b = s[i];
    char32_t c;
    std::size_t len;
    if (b < 0x80) {
      c = b;
      len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      len = 4;
    } else {
      appendUtf16(out, kReplacement);
      ++i;
      continue;
    }
    // A sequence cut off by the end of the text fails here, before the loop reads any byte beyond
    // it.
    bool ok = i + len <= n;
    for (std::size_t k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) {
        ok = false;
      } else {
        c = (c << 6) | (s[i + k] & 0x3F);
      }
    }
    // Smallest code point allowed for each length, indexed by the length itself; entry 0 is a
    // filler. A smaller value means an overlong form, such as E0 80 AF for 0x2F.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      appendUtf16(out, kReplacement);
      // Moves on by one byte and not by the claimed length, so a valid character right after a
      // broken lead byte is kept. E2 41 gives U+FFFD and then "A".
      ++i;
      continue;
    }
    appendUtf16(out, c);
    i += len;
  }
  return out;
}

std::u16string lastPathComponent(std::u16string_view path) {
  // Stopping at length 1 keeps a path made up of slashes from becoming empty; "//" is reduced to
  // "/".
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == u'/') --end;
  std::u16string_view trimmed = path.substr(0, end);
  if (trimmed == u"/") return u"/";
  std::size_t slash = trimmed.rfind(u'/');
  return std::u16string(slash == std::u16string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

std::u16string stringByDeletingPathExtension(std::u16string_view path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == u'/') --end;
  std::u16string_view trimmed = path.substr(0, end);
  std::size_t slash = trimmed.rfind(u'/');
  std::size_t start = slash == std::u16string_view::npos ? 0 : slash + 1;
  std::size_t dot = trimmed.rfind(u'.');
  // One comparison covers two cases. In "/x/.hidden" the dot is at 3, where the name starts, and
  // in "/a.b/c" the dot at 2 lies before the name at 5. Neither starts an extension.
  if (dot == std::u16string_view::npos || dot <= start) return std::u16string(trimmed);
  return std::u16string(trimmed.substr(0, dot));
}

std::u16string stringByAppendingPathComponent(std::u16string_view path, std::u16string_view part) {
  std::u16string out(path);
  while (out.size() > 1 && out.back() == u'/') out.pop_back();
  std::size_t skip = 0;
  while (skip < part.size() && part[skip] == u'/') ++skip;
  // An empty path gets no slash, so the result stays relative, and the root already ends in one.
  if (!out.empty() && out.back() != u'/') out.push_back(u'/');
  out.append(part.substr(skip));
  return out;
}

std::u16string stringByAppendingPathExtension(std::u16string_view path, std::u16string_view ext) {
  std::u16string out(path);
  out.push_back(u'.');
  out.append(ext);
  return out;
}

bool characterIsMember(CharacterSet set, char32_t c) noexcept {
  // Surrogates and values beyond Unicode are turned away before GLib is asked for a category.
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  if (c > 0x10FFFF) return false;
  GUnicodeType type = g_unichar_type(static_cast<gunichar>(c));
  switch (set) {
    case CharacterSet::alphanumeric:
      switch (type) {
        case G_UNICODE_LOWERCASE_LETTER:
        case G_UNICODE_MODIFIER_LETTER:
        case G_UNICODE_OTHER_LETTER:
        case G_UNICODE_TITLECASE_LETTER:
        case G_UNICODE_UPPERCASE_LETTER:
        case G_UNICODE_SPACING_MARK:
        case G_UNICODE_ENCLOSING_MARK:
        case G_UNICODE_NON_SPACING_MARK:
        case G_UNICODE_DECIMAL_NUMBER:
        case G_UNICODE_LETTER_NUMBER:
        case G_UNICODE_OTHER_NUMBER:
          return true;
        default:
          return false;
      }
    case CharacterSet::whitespaceAndNewline:
      // These are control characters by category, so the separator test below would miss tabs and
      // line feeds.
      if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
      return type == G_UNICODE_SPACE_SEPARATOR || type == G_UNICODE_LINE_SEPARATOR ||
             type == G_UNICODE_PARAGRAPH_SEPARATOR;
  }
  return false;
}

std::u16string stringByTrimmingCharactersInSet(std::u16string_view text, CharacterSet set) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end) {
    std::size_t n = 1;
    if (!characterIsMember(set, codePointAt(text, begin, &n))) break;
    begin += n;
  }
  // The first loop stops on a code point boundary, so stepping back cannot pass begin. Text made
  // up wholly of members leaves both equal and gives an empty string.
  while (end > begin) {
    std::size_t n = 1;
    if (!characterIsMember(set, codePointBefore(text, end, &n))) break;
    end -= n;
  }
  return std::u16string(text.substr(begin, end - begin));
}

}  // namespace ustr
