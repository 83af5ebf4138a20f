// Property lists and the value model. Binary lists are read here, without recursion and with every
// offset checked, because libplist 2.2 asserts on keys holding a NUL, recurses once per level of
// nesting and cannot give back dates or integers beyond 2^63 exactly. XML lists are measured
// here first (nesting, encoding, keys) and then parsed by libplist. XML is written here, so that
// each value reads back as it was.
#include "foundation/plist.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "foundation/ustring.h"

namespace plist {
namespace {

struct NodeDeleter {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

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
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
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

constexpr std::int64_t kUnixToAbsolute = 978307200;  // seconds from 1970 to 2001

std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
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

// "2001-01-01T00:00:00Z", with the shortest fraction of a second that reads back exactly.
std::optional<std::string> dateText(CFAbsoluteTime time) {
  if (!std::isfinite(time) || time < kFirstDate || time >= kEndOfDates) return std::nullopt;
  double whole = std::floor(time);
  double fraction = time - whole;
  auto seconds = static_cast<std::int64_t>(whole) + kUnixToAbsolute;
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
  if (text.size() < 20 || !number(0, 4, &year) || text[4] != '-' || !number(5, 2, &month) ||
      text[7] != '-' || !number(8, 2, &day) || text[10] != 'T' || !number(11, 2, &hour) ||
      text[13] != ':' || !number(14, 2, &minute) || text[16] != ':' || !number(17, 2, &second)) {
    return std::nullopt;
  }
  static constexpr unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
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
    fraction = std::strtod(std::string("0").append(rest.substr(0, end)).c_str(), nullptr);
    rest = rest.substr(end);
  }
  if (rest != "Z") return std::nullopt;
  std::int64_t seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 +
                         second - kUnixToAbsolute;
  return static_cast<double>(seconds) + fraction;
}

// ---- Binary lists -------------------------------------------------------------------------------

class BinaryReader {
 public:
  BinaryReader(std::string_view bytes, std::string* failure) : b_(bytes), failure_(failure) {}

  CFTypeRef read() {
    if (!readTrailer()) return nullptr;
    built_.assign(static_cast<std::size_t>(count_), nullptr);
    weight_.assign(static_cast<std::size_t>(count_), 0);
    open_.assign(static_cast<std::size_t>(count_), false);
    return build(top_);
  }

 private:
  struct Object {
    unsigned type = 0;  // the marker's high nibble
    unsigned info = 0;  // its low nibble
    std::uint64_t count = 0;
    std::size_t data = 0;  // where the contents start
  };
  struct Frame {
    std::uint64_t index = 0;
    Object object;
    std::uint64_t next = 0;
    std::size_t weight = 1;
    std::vector<CFTypeRef> items;
    CFDictionary::Entries entries;
  };

  bool bad(std::string reason) { return fail(failure_, std::move(reason)); }

  bool uintAt(std::size_t pos, std::size_t size, std::uint64_t* out) const {
    if (size == 0 || size > 8 || pos > b_.size() || b_.size() - pos < size) return false;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      value = value << 8 | static_cast<unsigned char>(b_[pos + i]);
    }
    *out = value;
    return true;
  }

  bool readTrailer() {
    if (b_.size() < 8 + 32) return bad("a binary property list too short for its trailer");
    std::size_t t = b_.size() - 32;
    offsetSize_ = static_cast<unsigned char>(b_[t + 6]);
    refSize_ = static_cast<unsigned char>(b_[t + 7]);
    std::uint64_t table = 0;
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 ||
        !uintAt(t + 8, 8, &count_) || !uintAt(t + 16, 8, &top_) || !uintAt(t + 24, 8, &table)) {
      return bad("a binary property list with a damaged trailer");
    }
    if (count_ == 0 || top_ >= count_ || table < 8 || table > t ||
        count_ > (t - table) / offsetSize_) {
      return bad("a binary property list whose offset table lies outside the file");
    }
    if (count_ > kMaxValues) return bad("more than " + std::to_string(kMaxValues) + " values");
    table_ = static_cast<std::size_t>(table);
    end_ = table_;
    return true;
  }

  bool object(std::uint64_t index, Object* out) {
    std::uint64_t offset = 0;
    if (index >= count_ ||
        !uintAt(table_ + static_cast<std::size_t>(index) * offsetSize_, offsetSize_, &offset)) {
      return bad("a binary property list refers to an object it does not hold");
    }
    if (offset < 8 || offset >= end_) return bad("a binary property list object outside the file");
    auto pos = static_cast<std::size_t>(offset);
    auto marker = static_cast<unsigned char>(b_[pos]);
    out->type = marker >> 4;
    out->info = marker & 15;
    out->count = out->info;
    out->data = pos + 1;
    bool counted = out->type == 0x4 || out->type == 0x5 || out->type == 0x6 || out->type == 0xA ||
                   out->type == 0xC || out->type == 0xD;
    if (counted && out->info == 15) {
      if (out->data >= end_) return bad("a binary property list object outside the file");
      auto intMarker = static_cast<unsigned char>(b_[out->data]);
      std::size_t size = std::size_t{1} << (intMarker & 15);
      if (intMarker >> 4 != 0x1 || size > 8 || !uintAt(out->data + 1, size, &out->count)) {
        return bad("a binary property list object with a damaged length");
      }
      out->data += 1 + size;
    }
    return true;
  }

  // Whether `units` items of `size` bytes fit between `at` and the offset table.
  bool fits(std::size_t at, std::uint64_t units, std::uint64_t size) const {
    return at <= end_ && units <= (end_ - at) / size;
  }

  bool ref(std::size_t pos, std::uint64_t* out) const { return uintAt(pos, refSize_, out); }

  // Strings and keys. ASCII strings may not leave ASCII, UTF-16 ones must pair their surrogates.
  std::optional<std::u16string> text(const Object& o) {
    std::u16string out;
    if (o.type == 0x5) {
      if (!fits(o.data, o.count, 1)) return bad("a string outside the file"), std::nullopt;
      for (std::uint64_t i = 0; i < o.count; ++i) {
        auto c = static_cast<unsigned char>(b_[o.data + i]);
        if (c == 0 || c >= 0x80) {
          return bad("a string holding a NUL or a byte beyond ASCII"), std::nullopt;
        }
        out.push_back(c);
      }
    } else if (o.type == 0x6) {
      if (!fits(o.data, o.count, 2)) return bad("a string outside the file"), std::nullopt;
      for (std::uint64_t i = 0; i < o.count; ++i) {
        std::size_t at = o.data + 2 * i;
        auto c = static_cast<char16_t>(static_cast<unsigned char>(b_[at]) << 8 |
                                       static_cast<unsigned char>(b_[at + 1]));
        if (c == 0) return bad("a string holding a NUL"), std::nullopt;
        out.push_back(c);
      }
      if (!isWellFormedUtf16(out)) {
        return bad("a string holding an unpaired surrogate"), std::nullopt;
      }
    } else {
      return bad("a dictionary key that is not a string"), std::nullopt;
    }
    return out;
  }

  // A value without contents of its own to build; absent (with the reason set) when refused.
  CFTypeRef leaf(const Object& o) {
    switch (o.type) {
      case 0x0:
        if (o.info == 8 || o.info == 9) return cf::boolean(o.info == 9);
        bad("a null or fill value, which settings cannot hold");
        return nullptr;
      case 0x1: {
        std::size_t size = std::size_t{1} << o.info;
        std::uint64_t value = 0;
        if (o.info <= 3) {
          // Eight bytes are signed, fewer unsigned: either way the bits are the value.
          if (!uintAt(o.data, size, &value) || o.data + size > end_) break;
          return cf::integer(static_cast<std::int64_t>(value));
        }
        std::uint64_t high = 0;
        if (o.info != 4 || o.data + 16 > end_ || !uintAt(o.data, 8, &high) ||
            !uintAt(o.data + 8, 8, &value)) {
          break;
        }
        if (high == 0) return cf::unsignedInteger(value);
        if (high == ~std::uint64_t{0} && value >> 63) {
          return cf::integer(static_cast<std::int64_t>(value));
        }
        bad("an integer beyond 64 bits");
        return nullptr;
      }
      case 0x2:
      case 0x3: {
        std::uint64_t bits = 0;
        if (o.type == 0x2 && o.info == 2 && o.data + 4 <= end_ && uintAt(o.data, 4, &bits)) {
          float f;
          auto narrow = static_cast<std::uint32_t>(bits);
          std::memcpy(&f, &narrow, sizeof f);
          return cf::number(static_cast<double>(f));
        }
        if (o.info != 3 || o.data + 8 > end_ || !uintAt(o.data, 8, &bits)) break;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (o.type == 0x2) return cf::number(d);
        if (!dateText(d)) {
          bad("a date outside the years 1 to 9999");
          return nullptr;
        }
        return cf::date(d);
      }
      case 0x4: {
        if (!fits(o.data, o.count, 1)) break;
        const auto* p = reinterpret_cast<const std::uint8_t*>(b_.data() + o.data);
        return cf::data(std::vector<std::uint8_t>(p, p + o.count));
      }
      case 0x5:
      case 0x6: {
        auto value = text(o);
        return value ? cf::string(std::move(*value)) : nullptr;
      }
      case 0x8: {
        std::uint64_t value = 0;
        if (o.data + o.info + 1 > end_ || !uintAt(o.data, o.info + 1, &value)) break;
        return cf::uid(value);
      }
      default:
        bad(o.type == 0xC ? "a set, which settings cannot hold" : "an unknown kind of object");
        return nullptr;
    }
    bad("a binary property list object outside the file");
    return nullptr;
  }

  static bool isContainer(const Object& o) { return o.type == 0xA || o.type == 0xD; }

  bool openFrame(std::uint64_t index, const Object& o, std::vector<Frame>* stack) {
    if (stack->size() >= static_cast<std::size_t>(kMaxDepth)) {
      return bad("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    std::uint64_t refs = o.type == 0xD ? 2 : 1;
    if (o.count > std::numeric_limits<std::uint64_t>::max() / refs ||
        !fits(o.data, o.count * refs, refSize_)) {
      return bad("a binary property list object outside the file");
    }
    open_[static_cast<std::size_t>(index)] = true;
    Frame frame;
    frame.index = index;
    frame.object = o;
    stack->push_back(std::move(frame));
    return true;
  }

  CFTypeRef build(std::uint64_t top) {
    Object o;
    if (!object(top, &o)) return nullptr;
    if (!isContainer(o)) return leaf(o);
    std::vector<Frame> stack;
    if (!openFrame(top, o, &stack)) return nullptr;
    for (;;) {
      Frame& f = stack.back();
      if (f.next == f.object.count) {
        CFTypeRef value = f.object.type == 0xA ? CFTypeRef(cf::array(std::move(f.items)))
                                               : CFTypeRef(cf::dictionary(std::move(f.entries)));
        auto index = static_cast<std::size_t>(f.index);
        built_[index] = value;
        weight_[index] = f.weight;
        open_[index] = false;
        stack.pop_back();
        if (stack.empty()) return value;
        if (!attach(stack.back(), std::move(value), weight_[index])) return nullptr;
        continue;
      }
      std::uint64_t child = 0;
      std::size_t at =
          f.object.data +
          static_cast<std::size_t>((f.object.type == 0xD ? f.object.count : 0) + f.next) * refSize_;
      if (!ref(at, &child) || child >= count_) {
        bad("a binary property list refers to an object it does not hold");
        return nullptr;
      }
      auto c = static_cast<std::size_t>(child);
      if (built_[c]) {
        if (!attach(f, built_[c], weight_[c])) return nullptr;
        continue;
      }
      if (open_[c]) {
        bad("a binary property list that contains itself");
        return nullptr;
      }
      Object co;
      if (!object(child, &co)) return nullptr;
      if (isContainer(co)) {
        if (!openFrame(child, co, &stack)) return nullptr;
        continue;
      }
      CFTypeRef value = leaf(co);
      if (!value) return nullptr;
      built_[c] = value;
      weight_[c] = 1;
      if (!attach(f, std::move(value), 1)) return nullptr;
    }
  }

  // Adds a finished child to its container, the dictionary's key read and checked here.
  bool attach(Frame& f, CFTypeRef value, std::size_t weight) {
    f.weight += weight;
    if (f.weight > kMaxValues) return bad("more than " + std::to_string(kMaxValues) + " values");
    if (f.object.type == 0xA) {
      f.items.push_back(std::move(value));
    } else {
      std::uint64_t keyIndex = 0;
      Object k;
      if (!ref(f.object.data + static_cast<std::size_t>(f.next) * refSize_, &keyIndex) ||
          !object(keyIndex, &k)) {
        return bad("a binary property list refers to an object it does not hold");
      }
      auto key = text(k);
      if (!key) return false;
      if (!f.entries.emplace(std::move(*key), std::move(value)).second) {
        return bad("a dictionary holding a key twice");
      }
    }
    ++f.next;
    return true;
  }

  std::string_view b_;
  std::string* failure_;
  unsigned offsetSize_ = 0;
  unsigned refSize_ = 0;
  std::uint64_t count_ = 0;
  std::uint64_t top_ = 0;
  std::size_t table_ = 0;
  std::size_t end_ = 0;
  std::vector<CFTypeRef> built_;
  std::vector<std::size_t> weight_;
  std::vector<bool> open_;
};

// ---- XML lists ----------------------------------------------------------------------------------

// What the measuring pass found in an XML list, checked against what libplist built from it.
struct XmlShape {
  std::size_t keys = 0;
  std::vector<std::string_view> dates;  // the text of each <date>, in document order
};

// Measures the nesting of elements without recursion, before libplist (which recurses once per
// level) sees the text.
bool measureXml(std::string_view x, XmlShape* shape, std::string* failure) {
  if (x.find('\0') != std::string_view::npos || !isWellFormedUtf8(x)) {
    return fail(failure, "an XML property list that is not well-formed UTF-8");
  }
  // The plist element and a leaf around the deepest containers.
  const int limit = kMaxDepth + 2;
  int depth = 0;
  auto skipTo = [&](std::size_t from, std::string_view end, std::size_t* out) {
    std::size_t at = x.find(end, from);
    if (at == std::string_view::npos) return false;
    *out = at + end.size();
    return true;
  };
  std::size_t i = 0;
  while ((i = x.find('<', i)) != std::string_view::npos) {
    std::string_view rest = x.substr(i);
    bool ok = true;
    if (rest.starts_with("<!--")) {
      ok = skipTo(i + 4, "-->", &i);
    } else if (rest.starts_with("<![CDATA[")) {
      ok = skipTo(i + 9, "]]>", &i);
    } else if (rest.starts_with("<?")) {
      ok = skipTo(i + 2, "?>", &i);
    } else if (rest.starts_with("<!")) {
      // A declaration, perhaps with an internal subset in brackets.
      int brackets = 0;
      std::size_t j = i + 2;
      for (; j < x.size(); ++j) {
        if (x[j] == '[') ++brackets;
        if (x[j] == ']') --brackets;
        if (x[j] == '>' && brackets <= 0) break;
      }
      ok = j < x.size();
      i = j + 1;
    } else {
      bool closing = rest.starts_with("</");
      std::size_t nameStart = i + (closing ? 2 : 1);
      std::size_t j = nameStart;
      char quote = 0;
      for (; j < x.size(); ++j) {
        if (quote) {
          if (x[j] == quote) quote = 0;
        } else if (x[j] == '"' || x[j] == '\'') {
          quote = x[j];
        } else if (x[j] == '>') {
          break;
        }
      }
      if (j >= x.size()) return fail(failure, "an XML property list with an unclosed tag");
      std::string_view tag = x.substr(nameStart, j - nameStart);
      bool empty = !closing && tag.ends_with('/');
      std::string_view name = tag.substr(0, tag.find_first_of(" \t\r\n/"));
      i = j + 1;
      if (closing) {
        --depth;
      } else {
        if (name == "key") ++shape->keys;
        if (name == "date") {
          std::size_t end = empty ? i : x.find('<', i);
          shape->dates.push_back(x.substr(i, (end == std::string_view::npos ? x.size() : end) - i));
        }
        if (!empty && ++depth > limit) {
          return fail(failure, "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
        }
      }
    }
    if (!ok) return fail(failure, "an XML property list with an unclosed comment or section");
  }
  return true;
}

class XmlConverter {
 public:
  XmlConverter(const XmlShape& shape, std::string* failure) : shape_(shape), failure_(failure) {}

  CFTypeRef convert(plist_t root) {
    CFTypeRef value = fromNode(root, 0);
    if (!value) return nullptr;
    if (entries_ != shape_.keys) {
      fail(failure_, "a dictionary holding a key twice, or a key outside a dictionary");
      return nullptr;
    }
    return value;
  }

 private:
  CFTypeRef refuse(std::string reason) {
    fail(failure_, std::move(reason));
    return nullptr;
  }

  // libplist keeps integers as 64 bits and remembers whether one above 2^63 - 1 was written
  // unsigned; that mark shows only in a comparison with a node made as signed.
  static CFTypeRef integerOf(plist_t node) {
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    if (value <= static_cast<uint64_t>(INT64_MAX)) return cf::integer(static_cast<int64_t>(value));
    Node probe(plist_new_uint(value));
    if (plist_compare_node_value(node, static_cast<plist_t>(probe.get()))) {
      return cf::integer(static_cast<int64_t>(value));
    }
    return cf::unsignedInteger(value);
  }

  CFTypeRef fromNode(plist_t node, int depth) {
    if (!node) return refuse("an XML property list libplist could not read");
    if (depth > kMaxDepth) {
      return refuse("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    switch (plist_get_node_type(node)) {
      case PLIST_STRING: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        if (!text) return refuse("an unreadable string");
        auto value = textFromUtf8(std::string_view(text, static_cast<std::size_t>(length)));
        if (!value) return refuse("a string holding a NUL or ill-formed UTF-8");
        return cf::string(std::move(*value));
      }
      case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return cf::boolean(value != 0);
      }
      case PLIST_UINT:
        return integerOf(node);
      case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return cf::number(value);
      }
      case PLIST_DATE: {
        // libplist keeps only whole seconds of 1933 to 2069; the text says more.
        if (nextDate_ >= shape_.dates.size()) return refuse("a date libplist made up");
        auto time = parseDateText(shape_.dates[nextDate_++]);
        if (!time || !dateText(*time)) return refuse("a date that is not YYYY-MM-DDTHH:MM:SSZ");
        return cf::date(*time);
      }
      case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        std::unique_ptr<char, FreeDeleter> owned(bytes);
        std::vector<std::uint8_t> data;
        if (bytes) data.assign(bytes, bytes + length);
        return cf::data(std::move(data));
      }
      case PLIST_ARRAY: {
        std::vector<CFTypeRef> items;
        uint32_t n = plist_array_get_size(node);
        items.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
          CFTypeRef item = fromNode(plist_array_get_item(node, i), depth + 1);
          if (!item) return nullptr;
          items.push_back(std::move(item));
        }
        return cf::array(std::move(items));
      }
      case PLIST_DICT:
        return dictionaryOf(node, depth);
      default:
        return refuse("a kind of value settings cannot hold");
    }
  }

  CFTypeRef dictionaryOf(plist_t node, int depth) {
    CFDictionary::Entries entries;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    std::unique_ptr<void, FreeDeleter> ownedIter(iter);
    for (;;) {
      char* key = nullptr;
      plist_t value = nullptr;
      plist_dict_next_item(node, iter, &key, &value);
      std::unique_ptr<char, FreeDeleter> ownedKey(key);
      if (!value) break;
      if (!key) return refuse("a dictionary entry without a key");
      auto text = textFromUtf8(key);
      if (!text) return refuse("a key holding ill-formed UTF-8");
      CFTypeRef item = fromNode(value, depth + 1);
      if (!item) return nullptr;
      ++entries_;
      if (!entries.emplace(std::move(*text), std::move(item)).second) {
        return refuse("a dictionary holding a key twice");
      }
    }
    // XML writes an archiver UID as a dictionary of one integer under "CF$UID".
    if (entries.size() == 1 && entries.begin()->first == u"CF$UID") {
      auto n = cf::as<CFNumber>(entries.begin()->second);
      if (n && n->isInteger() && (n->isUnsignedBeyondInt64() || n->int64Value() >= 0)) {
        return cf::uid(n->uint64Value());
      }
    }
    return cf::dictionary(std::move(entries));
  }

  const XmlShape& shape_;
  std::string* failure_;
  std::size_t entries_ = 0;
  std::size_t nextDate_ = 0;
};

// ---- Writing XML --------------------------------------------------------------------------------

class XmlWriter {
 public:
  explicit XmlWriter(std::string* failure) : failure_(failure) {}

  bool write(const CFTypeRef& value, int depth) {
    if (!value) return fail(failure_, "an absent value");
    if (depth > kMaxDepth) {
      return fail(failure_, "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    indent(depth);
    switch (value->typeID()) {
      case kCFStringTypeID:
        out_ += "<string>";
        if (!text(static_cast<const CFString&>(*value).value())) return false;
        out_ += "</string>\n";
        return true;
      case kCFBooleanTypeID:
        out_ += static_cast<const CFBoolean&>(*value).value() ? "<true/>\n" : "<false/>\n";
        return true;
      case kCFNumberTypeID:
        number(static_cast<const CFNumber&>(*value));
        return true;
      case kCFDateTypeID: {
        auto date = dateText(static_cast<const CFDate&>(*value).absoluteTime());
        if (!date) return fail(failure_, "a date outside the years 1 to 9999");
        out_ += "<date>" + *date + "</date>\n";
        return true;
      }
      case kCFDataTypeID:
        data(static_cast<const CFData&>(*value).bytes(), depth);
        return true;
      case kCFKeyedArchiverUIDTypeID:
        out_ += "<dict>\n";
        indent(depth + 1);
        out_ += "<key>CF$UID</key>\n";
        indent(depth + 1);
        out_ += "<integer>" +
                std::to_string(static_cast<const CFKeyedArchiverUID&>(*value).value()) +
                "</integer>\n";
        indent(depth);
        out_ += "</dict>\n";
        return true;
      case kCFArrayTypeID: {
        const auto& items = static_cast<const CFArray&>(*value).items();
        if (items.empty()) {
          out_ += "<array/>\n";
          return true;
        }
        out_ += "<array>\n";
        for (const auto& item : items) {
          if (!write(item, depth + 1)) return false;
        }
        indent(depth);
        out_ += "</array>\n";
        return true;
      }
      case kCFDictionaryTypeID:
        return dictionary(static_cast<const CFDictionary&>(*value).entries(), depth);
      default:
        return fail(failure_, "a value that a property list cannot carry: " +
                                  ustr::toUtf8(cf::describe(value)));
    }
  }

  std::string take() { return std::move(out_); }

 private:
  void indent(int depth) { out_.append(static_cast<std::size_t>(depth), '\t'); }

  bool text(const std::u16string& value) {
    if (value.find(u'\0') != std::u16string::npos || !isWellFormedUtf16(value)) {
      return fail(failure_, "a string holding a NUL or an unpaired surrogate");
    }
    for (char c : ustr::toUtf8(value)) {
      switch (c) {
        case '&':
          out_ += "&amp;";
          break;
        case '<':
          out_ += "&lt;";
          break;
        case '>':
          out_ += "&gt;";
          break;
        default:
          out_.push_back(c);
      }
    }
    return true;
  }

  void number(const CFNumber& n) {
    char buf[64];
    if (n.isUnsignedBeyondInt64()) {
      std::snprintf(buf, sizeof buf, "<integer>%llu</integer>\n",
                    static_cast<unsigned long long>(n.uint64Value()));
    } else if (n.isInteger()) {
      std::snprintf(buf, sizeof buf, "<integer>%lld</integer>\n",
                    static_cast<long long>(n.int64Value()));
    } else if (std::isnan(n.doubleValue())) {
      std::snprintf(buf, sizeof buf, "<real>nan</real>\n");
    } else if (std::isinf(n.doubleValue())) {
      std::snprintf(buf, sizeof buf, "<real>%sinfinity</real>\n", n.doubleValue() < 0 ? "-" : "+");
    } else {
      std::snprintf(buf, sizeof buf, "<real>%.17g</real>\n", n.doubleValue());
    }
    out_ += buf;
  }

  void data(const std::vector<std::uint8_t>& bytes, int depth) {
    static constexpr char kBase64[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out_ += "<data>";
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
      if (i > 0 && i % 57 == 0) {
        out_ += '\n';
        indent(depth);
      }
      std::uint32_t v = static_cast<std::uint32_t>(bytes[i]) << 16;
      if (i + 1 < bytes.size()) v |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
      if (i + 2 < bytes.size()) v |= bytes[i + 2];
      out_ += kBase64[v >> 18 & 63];
      out_ += kBase64[v >> 12 & 63];
      out_ += i + 1 < bytes.size() ? kBase64[v >> 6 & 63] : '=';
      out_ += i + 2 < bytes.size() ? kBase64[v & 63] : '=';
    }
    out_ += "</data>\n";
  }

  bool dictionary(const CFDictionary::Entries& entries, int depth) {
    if (entries.empty()) {
      out_ += "<dict/>\n";
      return true;
    }
    if (entries.size() == 1 && entries.begin()->first == u"CF$UID" &&
        CFGetTypeID(entries.begin()->second) == kCFNumberTypeID) {
      return fail(failure_, "a dictionary that would read back as an archiver UID");
    }
    out_ += "<dict>\n";
    for (const auto& [key, item] : entries) {
      indent(depth + 1);
      out_ += "<key>";
      if (!text(key)) return false;
      out_ += "</key>\n";
      if (!write(item, depth + 1)) return false;
    }
    indent(depth);
    out_ += "</dict>\n";
    return true;
  }

  std::string* failure_;
  std::string out_;
};

}  // namespace

CFTypeRef parse(std::string_view bytes, std::string* failure) {
  if (failure) failure->clear();
  if (bytes.empty()) return fail(failure, "an empty file"), nullptr;
  if (bytes.size() > kMaxBytes) {
    return fail(failure, "larger than " + std::to_string(kMaxBytes) + " bytes"), nullptr;
  }
  if (bytes.starts_with("bplist")) {
    if (!bytes.starts_with("bplist00")) {
      return fail(failure, "a binary property list of an unknown version"), nullptr;
    }
    return BinaryReader(bytes, failure).read();
  }
  XmlShape shape;
  if (!measureXml(bytes, &shape, failure)) return nullptr;
  plist_t root = nullptr;
  plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  Node owned(root);
  if (!root) return fail(failure, "not a property list"), nullptr;
  return XmlConverter(shape, failure).convert(root);
}

std::optional<std::string> toXml(const CFTypeRef& value, std::string* failure) {
  if (failure) failure->clear();
  XmlWriter writer(failure);
  if (!writer.write(value, 0)) return std::nullopt;
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n" +
         writer.take() + "</plist>\n";
}

}  // namespace plist
