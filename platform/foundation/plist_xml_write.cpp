// SPDX-License-Identifier: GPL-3.0-or-later
// XML property lists written from the value model, so that each value reads back as it was
// (unsigned integers, dates with their fractions, UIDs); what could not is refused.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "foundation/plist.h"
#include "foundation/plist_p.h"
#include "foundation/ustring.h"

namespace plist::detail {
namespace {

// Builds the XML text of a value by walking it depth first and appending to a single buffer. write
// chooses the form by type, and arrays and dictionaries call it again one level deeper, which also
// sets the indentation. A refusal records its reason and returns false through every level,
// leaving a half-written buffer that writeXmlBody drops. Only the value's own elements are
// produced, with no XML declaration or plist element around them.
class XmlWriter {
 public:
  explicit XmlWriter(std::string* failure) : failure_(failure) {}

  bool write(const CFTypeRef& value, int depth) {
    if (!value) return fail(failure_, "an absent value");
    // The same limit that fromNode applies when reading, with the root at depth 0 in both.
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
        // The text carries the shortest fraction that gives the same time again, so nothing is
        // rounded away here.
        auto date = dateText(static_cast<const CFDate&>(*value).absoluteTime());
        if (!date) return fail(failure_, "a date outside the years 1 to 9999");
        out_ += "<date>" + *date + "</date>\n";
        return true;
      }
      case kCFDataTypeID:
        data(static_cast<const CFData&>(*value).bytes(), depth);
        return true;
      case kCFKeyedArchiverUIDTypeID:
        // A UID has no XML element of its own. It takes the one-entry form that dictionaryOf
        // recognises when reading, so UID 5 comes back as UID 5.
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
          // An absent item is refused by the first test in write, so it cannot silently shorten
          // the array.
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

  // Moves the buffer out, so it is meant to be called once, after write has returned true.
  std::string take() { return std::move(out_); }

 private:
  void indent(int depth) { out_.append(static_cast<std::size_t>(depth), '\t'); }

  bool text(const std::u16string& value) {
    // Checked before the conversion, because an unpaired surrogate has no UTF-8 form and could not
    // read back as it was.
    if (value.find(u'\0') != std::u16string::npos || !isWellFormedUtf16(value)) {
      return fail(failure_, "a string holding a NUL or an unpaired surrogate");
    }
    // Going byte by byte is enough: all bytes of a multi-byte UTF-8 sequence are 0x80 or above, so
    // none can be mistaken for one of the three escaped characters. "a<b" becomes "a&lt;b".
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
    // Asked before the signed case, so 2^64 - 1 is written as 18446744073709551615 and not as -1.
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
      // Seventeen significant digits identify any double: 0.1 is written as 0.10000000000000001
      // and reads back as the same value.
      std::snprintf(buf, sizeof buf, "<real>%.17g</real>\n", n.doubleValue());
    }
    out_ += buf;
  }

  void data(const std::vector<std::uint8_t>& bytes, int depth) {
    static constexpr char kBase64[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out_ += "<data>";
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
      // 57 is a multiple of 3, so the break falls between groups and each full line holds 76
      // characters. With 100 bytes there is one break, before byte 57.
      if (i > 0 && i % 57 == 0) {
        out_ += '\n';
        indent(depth);
      }
      // Packs up to three bytes into 24 bits, missing ones staying zero, and cuts them into four
      // 6-bit indexes. The single byte 0x4D gives indexes 19 and 16 and two pads: "TQ==".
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
    // dictionaryOf would turn such an entry into a UID, changing its type. Any number is refused
    // here, negative ones included; a string under the same key is written normally.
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

// The buffer is handed over only when the whole value was written; otherwise the caller gets
// nothing and the reason is in failure.
std::optional<std::string> writeXmlBody(const CFTypeRef& value, std::string* failure) {
  XmlWriter writer(failure);
  if (!writer.write(value, 0)) return std::nullopt;
  return writer.take();
}

}  // namespace plist::detail
