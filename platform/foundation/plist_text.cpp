// SPDX-License-Identifier: GPL-3.0-or-later
// Property lists: the Unicode checks that keep a string or key as it was, and dates as XML text.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "foundation/plist_p.h"
#include "foundation/ustring.h"

namespace plist::detail {

// Checks that text survives conversion between UTF-8 and UTF-16 unchanged, and turns dates into
// XML text and back. The checkers take no part in the conversion: textFromUtf8 refuses bad input
// before it converts. dateText and parseDateText are each other's inverse, sharing one pair of
// day-count helpers and one epoch offset. A failure reason is stored only if none is there yet, so
// the innermost cause survives, and the false result lets a caller report and return in one
// statement.
bool fail(std::string* failure, std::string reason) {
  if (failure && failure->empty()) *failure = std::move(reason);
  return false;
}

// ---- Unicode that survives a round trip ---------------------------------------------------------

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isWellFormedUtf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    unsigned char b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    // C0 and C1 could only start overlong forms, and 80 to BF are stray continuation bytes, so
    // they all fall through to the refusal.
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      // E0 A0 80 is U+0800, the first code point that needs three bytes. ED 9F BF is U+D7FF, the
      // last one before the surrogates.
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      // F0 90 80 80 is U+10000 and F4 8F BF BF is U+10FFFF, the two ends of the four-byte range.
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    // The length test has to come first: E2 82 at the end of the text has i + 3 > n and is refused
    // before a byte past the end is read.
    if (i + len > n || s[i + 1] < lo || s[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

bool isWellFormedUtf16(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      // Steps over the low half of the pair, so a low surrogate met by the loop itself is always
      // unpaired.
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

// The text of a string or key, or absent when it holds a NUL or is ill-formed.
std::optional<std::u16string> textFromUtf8(std::string_view utf8) {
  if (utf8.find('\0') != std::string_view::npos || !isWellFormedUtf8(utf8)) return std::nullopt;
  return ustr::fromUtf8(utf8);
}

// ---- Dates as XML text --------------------------------------------------------------------------

namespace {

constexpr std::int64_t kUnixToAbsolute = 978307200;  // seconds from 1970 to 2001

// Days since 1970-01-01 in the Gregorian calendar. Years are counted from March, which puts the
// leap day last. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 +
// 135080 - 719468 is 0.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down: -1 gives
  // era -1 and yoe 399.
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  auto yoe = static_cast<unsigned>(y - era * 400);
  unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  auto doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out the leap days. Day 1460 still belongs to year 3: (1460 - 1) / 365 is
  // 3, where 1460 / 365 would be 4.
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2);
}

// Years that the four-digit form of XML dates can carry.
const double kFirstDate = static_cast<double>(daysFromCivil(1, 1, 1) * 86400 - kUnixToAbsolute);
const double kEndOfDates =
    static_cast<double>(daysFromCivil(10000, 1, 1) * 86400 - kUnixToAbsolute);

}  // namespace

// "2001-01-01T00:00:00Z", with the shortest fraction of a second that reads back exactly.
std::optional<std::string> dateText(CFAbsoluteTime time) {
  if (!std::isfinite(time) || time < kFirstDate || time >= kEndOfDates) return std::nullopt;
  // Rounding down keeps the fraction from going negative before 2001: -0.25 splits into -1 and
  // 0.75, written as 2000-12-31T23:59:59.75Z.
  double whole = std::floor(time);
  double fraction = time - whole;
  auto seconds = static_cast<std::int64_t>(whole) + kUnixToAbsolute;
  // Rounds down before 1970 as well: -1 second gives day -1 and a rest of 86399, which is
  // 23:59:59.
  std::int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  std::int64_t rest = seconds - days * 86400;
  std::int64_t year;
  unsigned month;
  unsigned day;
  civilFromDays(days, &year, &month, &day);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld",
                static_cast<long long>(year), month, day, static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  std::string text = buf;
  if (fraction > 0) {
    bool found = false;
    // The test repeats the sum parseDateText will make. A time whose fraction no try reproduces,
    // such as 1e-50, is refused rather than changed.
    for (int places = 1; places <= 40 && !found; ++places) {
      char digits[64];
      std::snprintf(digits, sizeof digits, "%.*f", places, fraction);
      if (digits[0] != '0') continue;  // rounded up to a whole second
      if (whole + std::strtod(digits, nullptr) == time) {
        text += digits + 1;
        found = true;
      }
    }
    if (!found) return std::nullopt;
  }
  return text + "Z";
}

std::optional<CFAbsoluteTime> parseDateText(std::string_view text) {
  auto number = [&](std::size_t at, std::size_t digits, unsigned* out) {
    if (at + digits > text.size()) return false;
    unsigned value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    *out = value;
    return true;
  };
  unsigned year, month, day, hour, minute, second;
  // The size test comes first so that the fixed positions exist: 19 characters and at least the
  // "Z".
  if (text.size() < 20 || !number(0, 4, &year) || text[4] != '-' || !number(5, 2, &month) ||
      text[7] != '-' || !number(8, 2, &day) || text[10] != 'T' || !number(11, 2, &hour) ||
      text[13] != ':' || !number(14, 2, &minute) || text[16] != ':' || !number(17, 2, &second)) {
    return std::nullopt;
  }
  static constexpr unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month is checked before it indexes kDays. The table allows 29 February, which the leap
  // test then limits: 2000 passes, 1900 does not.
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
      (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(19);
  double fraction = 0;
  if (!rest.empty() && rest[0] == '.') {
    std::size_t end = 1;
    while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9') ++end;
    if (end == 1) return std::nullopt;
    // strtod needs a terminated string, which a view does not promise, hence the copy; ".25" is
    // read as "0.25".
    fraction = std::strtod(std::string("0").append(rest.substr(0, end)).c_str(), nullptr);
    rest = rest.substr(end);
  }
  if (rest != "Z") return std::nullopt;
  std::int64_t seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 +
                         second - kUnixToAbsolute;
  return static_cast<double>(seconds) + fraction;
}

}  // namespace plist::detail
