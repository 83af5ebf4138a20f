// SPDX-License-Identifier: GPL-3.0-or-later
// XML property lists: measured here first without recursion (nesting, encoding, keys, dates),
// then parsed by libplist and converted into the value model.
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

namespace plist::detail {
namespace {

// What the measuring pass found in an XML list, checked against what libplist built from it.
struct XmlShape {
  // Every opening <key> tag, wherever it stands and even if its name repeats.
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
  // Moves the position past the terminator; when there is none, the position stays as it was and
  // the caller refuses the text.
  auto skipTo = [&](std::size_t from, std::string_view end, std::size_t* out) {
    std::size_t at = x.find(end, from);
    if (at == std::string_view::npos) return false;
    *out = at + end.size();
    return true;
  };
  std::size_t i = 0;
  // Each branch moves i past the whole construct, so a "<" inside a comment or CDATA section is
  // never taken for a tag.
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
      // A ">" inside the brackets does not end the declaration: in <!DOCTYPE plist [<!ENTITY a
      // "b">]> only the last one does.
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
      // Holds the open quote character, or 0 outside quotes, so a ">" within an attribute value
      // does not end the tag.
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
      // "<array/>" gives the tag "array/", which opens no level; its name is cut at the slash.
      bool empty = !closing && tag.ends_with('/');
      std::string_view name = tag.substr(0, tag.find_first_of(" \t\r\n/"));
      i = j + 1;
      if (closing) {
        --depth;
      } else {
        if (name == "key") ++shape->keys;
        if (name == "date") {
          // The text runs to the next "<". An empty <date/> still adds an empty entry, so that
          // later dates keep their positions; parseDateText refuses it if it is used.
          std::size_t end = empty ? i : x.find('<', i);
          shape->dates.push_back(x.substr(i, (end == std::string_view::npos ? x.size() : end) - i));
        }
        // The plist element is level 1 and the root value level 2, so a value that fromNode meets
        // at depth d is at level d + 2 here, and both limits agree.
        if (!empty && ++depth > limit) {
          return fail(failure, "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
        }
      }
    }
    if (!ok) return fail(failure, "an XML property list with an unclosed comment or section");
  }
  return true;
}

// Converts libplist's tree into values while counting dictionary entries and consuming date texts
// in step with the walk. The two counters are not reset, so one converter serves one convert call,
// and the shape it refers to must outlive it.
class XmlConverter {
 public:
  XmlConverter(const XmlShape& shape, std::string* failure) : shape_(shape), failure_(failure) {}

  CFTypeRef convert(plist_t root) {
    CFTypeRef value = fromNode(root, 0);
    if (!value) return nullptr;
    // Only complete once the walk is over. If a key written twice ends up as one entry in the
    // tree, keys is 2 and entries_ is 1; a key outside a dictionary also leaves keys larger.
    if (entries_ != shape_.keys) {
      fail(failure_, "a dictionary holding a key twice, or a key outside a dictionary");
      return nullptr;
    }
    return value;
  }

 private:
  // Gives a null value to return directly. Callers further up pass the null on without a reason of
  // their own, as the first one is already recorded.
  CFTypeRef refuse(std::string reason) {
    fail(failure_, std::move(reason));
    return nullptr;
  }

  // libplist keeps integers as 64 bits and remembers whether one above 2^63 - 1 was written
  // unsigned; that mark shows only in a comparison with a node made as signed.
  static CFTypeRef integerOf(plist_t node) {
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    // Up to 2^63 - 1 the signed and unsigned readings agree, so no probe is needed.
    if (value <= static_cast<uint64_t>(INT64_MAX)) return cf::integer(static_cast<int64_t>(value));
    Node probe(plist_new_uint(value));
    // The same 64 bits can mean two numbers: with all bits set, a node equal to the signed probe
    // becomes -1, any other 18446744073709551615.
    if (plist_compare_node_value(node, static_cast<plist_t>(probe.get()))) {
      return cf::integer(static_cast<int64_t>(value));
    }
    return cf::unsignedInteger(value);
  }

  // Recurses through arrays directly and through dictionaries by way of dictionaryOf, each child
  // one level deeper. Null means the whole list is refused; no partial value is handed back.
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
        // The length is passed on instead of stopping at a terminator, so a NUL inside the string
        // is seen and refused rather than cutting the text short.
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
        // Dates pair up by position: the nth date node takes the nth text, so this walk must visit
        // children in document order.
        auto time = parseDateText(shape_.dates[nextDate_++]);
        // Writing the date again catches what parsing alone lets through:
        // 9999-12-31T23:59:59.99999999999Z rounds, as a double, to the start of year 10000, which
        // dateText refuses.
        if (!time || !dateText(*time)) return refuse("a date that is not YYYY-MM-DDTHH:MM:SSZ");
        return cf::date(*time);
      }
      case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        // The bytes come as an allocated copy that the caller must free; the vector takes its own
        // copy before the owner goes out of scope.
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
      // Owned before any test, so the key is freed on the early returns and the break too.
      std::unique_ptr<char, FreeDeleter> ownedKey(key);
      // A step that yields no value marks the end of the dictionary.
      if (!value) break;
      if (!key) return refuse("a dictionary entry without a key");
      auto text = textFromUtf8(key);
      if (!text) return refuse("a key holding ill-formed UTF-8");
      CFTypeRef item = fromNode(value, depth + 1);
      if (!item) return nullptr;
      // Counted for nested dictionaries too, since the measuring pass counts keys at all levels.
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

}  // namespace

// Measures first, since libplist's own recursion must not meet text of unbounded depth. The date
// texts in the shape are views into bytes, which must stay valid until the conversion ends.
CFTypeRef readXmlList(std::string_view bytes, std::string* failure) {
  XmlShape shape;
  if (!measureXml(bytes, &shape, failure)) return nullptr;
  plist_t root = nullptr;
  plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  // Takes the tree before any test, so it is released on refusal as well as on success, and only
  // after convert has finished reading it.
  Node owned(root);
  // fail returns a bool, so the comma expression supplies the null value to return.
  if (!root) return fail(failure, "not a property list"), nullptr;
  return XmlConverter(shape, failure).convert(root);
}

}  // namespace plist::detail
