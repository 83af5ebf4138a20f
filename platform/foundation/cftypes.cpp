// SPDX-License-Identifier: GPL-3.0-or-later
// Equality and text descriptions of the value model's kinds.
#include "foundation/cftypes.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "foundation/ustring.h"

namespace {

// Widens each char to one code unit without decoding, which is right only for ASCII. The callers
// here pass text produced by number and date formatting; UTF-8 goes through ustr::fromUtf8
// instead.
std::u16string fromAscii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// The slash is kept along with the unreserved characters of URLs, so that an encoded path still
// shows its separators.
bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

// Works byte by byte, so a character outside ASCII becomes several escapes: "/a b" gives "/a%20b",
// and the two UTF-8 bytes C3 A9 give "%C3%A9". The unsigned loop variable keeps both table indexes
// within 0 to 15.
std::string percentEncodePath(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (isUnreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Gives -1 for a character that is no hexadecimal digit, which percentDecode takes as a sign to
// leave the text alone.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in a single pass and copies incomplete or malformed escapes as they stand: "%41%4" gives
// "A%4". Decoded output is not looked at again, so "%2541" gives "%41" and not "A".
std::string percentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hexValue(text[i + 1]);
      int lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Skips the two digits; the loop's own increment then steps past the percent sign.
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

CFTypeID CFRegisterCustomTypeID() noexcept {
  static std::atomic<CFTypeID> next{kCFFirstCustomTypeID};
  // The addition is atomic, so concurrent callers get different identifiers. Relaxed order is
  // enough because no other data is published along with the number.
  return next.fetch_add(1, std::memory_order_relaxed);
}

bool CFString::equals(const CFType& other) const noexcept {
  auto* o = dynamic_cast<const CFString*>(&other);
  return o && o->value_ == value_;
}

std::u16string CFNumber::description() const {
  char buf[64];
  // Unsigned values hold their bits in the signed field, so they must be read back through
  // uint64Value(): 2^64 - 1 is stored as -1 but prints as 18446744073709551615.
  if (kind_ == Kind::unsignedInteger) {
    std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(uint64Value()));
  } else if (kind_ == Kind::integer) {
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(integer_));
  } else {
    // Seventeen significant digits are enough to tell any two doubles apart, at the price of
    // longer text: 0.1 prints as 0.10000000000000001.
    std::snprintf(buf, sizeof buf, "%.17g", real_);
  }
  return fromAscii(buf);
}

bool CFNumber::equals(const CFType& other) const noexcept {
  auto* o = dynamic_cast<const CFNumber*>(&other);
  if (!o) return false;
  // The kinds must agree as well as the bits, since 2^64 - 1 and -1 have the same bits. When a
  // real is involved the comparison is made as doubles, so the integer 1 equals the real 1.0.
  if (isInteger() && o->isInteger()) return kind_ == o->kind_ && integer_ == o->integer_;
  return doubleValue() == o->doubleValue();
}

bool CFBoolean::equals(const CFType& other) const noexcept {
  auto* o = dynamic_cast<const CFBoolean*>(&other);
  return o && o->value_ == value_;
}

// Puts each item on its own line with a fixed indent; the inner lines of a nested container get no
// further indent. An empty array prints as "()".
std::u16string CFArray::description() const {
  std::u16string out = u"(";
  for (std::size_t i = 0; i < items_.size(); ++i) {
    out += i == 0 ? u"\n    " : u",\n    ";
    out += cf::describe(items_[i]);
  }
  out += items_.empty() ? u")" : u"\n)";
  return out;
}

bool CFArray::equals(const CFType& other) const noexcept {
  auto* o = dynamic_cast<const CFArray*>(&other);
  if (!o || o->items_.size() != items_.size()) return false;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const CFTypeRef& a = items_[i];
    const CFTypeRef& b = o->items_[i];
    // The same handle on both sides needs no comparison. This also makes two absent items match,
    // which CFEqual would deny.
    if (a == b) continue;
    if (!CFEqual(a, b)) return false;
  }
  return true;
}

std::u16string CFDictionary::description() const {
  std::u16string out = u"{";
  for (const auto& [key, value] : entries_) {
    out += u"\n    " + key + u" = " + cf::describe(value) + u";";
  }
  out += entries_.empty() ? u"}" : u"\n}";
  return out;
}

bool CFDictionary::equals(const CFType& other) const noexcept {
  auto* o = dynamic_cast<const CFDictionary*>(&other);
  if (!o || o->entries_.size() != entries_.size()) return false;
  // Both maps are sorted by key, so equal dictionaries line up entry by entry. The size check
  // above keeps the second iterator from running past its end.
  for (auto a = entries_.begin(), b = o->entries_.begin(); a != entries_.end(); ++a, ++b) {
    if (a->first != b->first) return false;
    // As in arrays, identical handles are accepted first so that two absent values count as equal.
    if (a->second != b->second && !CFEqual(a->second, b->second)) return false;
  }
  return true;
}

// A missing key and a key stored with an absent value give the same result; entries() tells them
// apart.
CFTypeRef CFDictionary::valueForKey(const std::u16string& key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : it->second;
}

std::u16string CFData::description() const {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string out = u"<";
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    // A blank goes before every fourth byte except the first, so five bytes 01 to 05 print as
    // "<01020304 05>".
    if (i > 0 && i % 4 == 0) out.push_back(u' ');
    out.push_back(kHex[bytes_[i] >> 4]);
    out.push_back(kHex[bytes_[i] & 15]);
  }
  out.push_back(u'>');
  return out;
}

bool CFData::equals(const CFType& other) const noexcept {
  auto* o = dynamic_cast<const CFData*>(&other);
  return o && o->bytes_ == bytes_;
}

std::u16string CFDate::description() const {
  // 978307200 seconds lie between the Unix epoch and this one.
  double unixTime = time_ + 978307200.0;
  // Rounding down rather than toward zero keeps the fraction non-negative before 1970: -0.25
  // splits into second -1 and fraction 0.75.
  double whole = std::floor(unixTime);
  // Infinities, NaN and far-off times must leave here, before the cast to time_t, which is
  // undefined for a value that does not fit. They print as a plain count of seconds instead of a
  // calendar date.
  if (!std::isfinite(whole) || whole < -67768040609740800.0 || whole > 67768036191676799.0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g seconds after 2001-01-01", time_);
    return fromAscii(buf);
  }
  std::time_t seconds = static_cast<std::time_t>(whole);
  std::tm tm{};
  ::gmtime_r(&seconds, &tm);
  char buf[96];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  std::string text(buf, n);
  // Microseconds, cut rather than rounded so that they never reach the next second.
  if (auto micro = static_cast<long long>((unixTime - whole) * 1e6); micro > 0) {
    // The padding to six digits keeps the decimal place: a fraction of 0.0625 is 62500
    // microseconds and prints as ".062500".
    std::snprintf(buf, sizeof buf, ".%06lld", micro);
    text += buf;
  }
  return fromAscii(text + " +0000");
}

bool CFDate::equals(const CFType& other) const noexcept {
  auto* o = dynamic_cast<const CFDate*>(&other);
  return o && o->time_ == time_;
}

std::u16string CFKeyedArchiverUID::description() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "<CFKeyedArchiverUID>{value = %llu}",
                static_cast<unsigned long long>(value_));
  return fromAscii(buf);
}

bool CFKeyedArchiverUID::equals(const CFType& other) const noexcept {
  auto* o = dynamic_cast<const CFKeyedArchiverUID*>(&other);
  return o && o->value_ == value_;
}

// Keeps the path as given beside its encoded text, so path() returns the original bytes without
// decoding. The constructor is private, which is why make_shared cannot be used here.
std::shared_ptr<const CFURL> CFURL::fileURLWithPath(const std::string& path) {
  std::string text = "file://" + percentEncodePath(path);
  return std::shared_ptr<const CFURL>(new CFURL(std::move(text), path, true));
}

std::shared_ptr<const CFURL> CFURL::URLWithString(const std::string& text) {
  std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return nullptr;
  for (std::size_t i = 0; i < colon; ++i) {
    char c = text[i];
    // A scheme begins with a letter; digits, plus, minus and dot are allowed only after it. "a1:x"
    // passes this test and "1a:x" does not.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return nullptr;
  }
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7F) return nullptr;  // URLs carry no raw blanks or controls
  }
  std::string scheme = text.substr(0, colon);
  // Only this copy is lowered, for the comparison with "file"; the URL keeps the spelling it was
  // given.
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (scheme == "file") {
    std::string rest = text.substr(colon + 1);
    if (rest.rfind("//", 0) == 0) {
      std::size_t slash = rest.find('/', 2);
      std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
      if (host.empty() || host == "localhost") {
        std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
        // Query and fragment are cut off before decoding, so an escaped "%3F" or "%23" stays part
        // of the file name.
        std::size_t cut = path.find_first_of("?#");
        if (cut != std::string::npos) path.resize(cut);
        return std::shared_ptr<const CFURL>(new CFURL(text, percentDecode(path), true));
      }
    }
    // A file URL that names another host, or has no "//" after the scheme, is still a valid URL
    // but has no local path, so isFileURL() is false for it.
    return std::shared_ptr<const CFURL>(new CFURL(text, "", false));
  }
  return std::shared_ptr<const CFURL>(new CFURL(text, "", false));
}

std::u16string CFURL::description() const { return ustr::fromUtf8(text_); }

bool CFURL::equals(const CFType& other) const noexcept {
  auto* o = dynamic_cast<const CFURL*>(&other);
  return o && o->text_ == text_;
}

namespace cf {

CFStringRef stringFromUtf8(std::string_view utf8) { return string(ustr::fromUtf8(utf8)); }

CFArrayRef stringArray(const std::vector<std::u16string>& items) {
  std::vector<CFTypeRef> values;
  values.reserve(items.size());
  for (const auto& item : items) values.push_back(string(item));
  return array(std::move(values));
}

// Accepts the absent value, so the container descriptions can pass their items on without checking
// them.
std::u16string describe(const CFTypeRef& value) {
  return value ? value->description() : std::u16string(u"(null)");
}

}  // namespace cf
