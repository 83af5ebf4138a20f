// Conversion between libplist nodes and the value model, with the libplist 2.2 pitfalls handled:
// outputs start null, failures are null nodes, strings holding NUL are refused.
#include "foundation/plist.h"

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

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

constexpr int kMaxDepth = 512;

CFTypeRef fromNode(plist_t node, int depth) {
  if (!node || depth > kMaxDepth) return nullptr;
  switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
      uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      if (!text) return nullptr;
      std::string_view view(text, static_cast<std::size_t>(length));
      if (view.find('\0') != std::string_view::npos) return nullptr;
      return cf::stringFromUtf8(view);
    }
    case PLIST_BOOLEAN: {
      uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return cf::boolean(value != 0);
    }
    case PLIST_UINT: {
      uint64_t value = 0;
      plist_get_uint_val(node, &value);
      return cf::integer(static_cast<std::int64_t>(value));
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return cf::number(value);
    }
    case PLIST_DATA: {
      char* bytes = nullptr;
      uint64_t length = 0;
      plist_get_data_val(node, &bytes, &length);
      std::unique_ptr<char, FreeDeleter> owned(bytes);
      std::vector<std::uint8_t> data;
      if (bytes) data.assign(bytes, bytes + length);
      return std::make_shared<const CFData>(std::move(data));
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
    case PLIST_DICT: {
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
        if (!key) return nullptr;
        CFTypeRef item = fromNode(value, depth + 1);
        if (!item) return nullptr;
        entries[ustr::fromUtf8(key)] = std::move(item);
      }
      return cf::dictionary(std::move(entries));
    }
    default:
      // Dates, UIDs and keys have no place in the value model's stored settings.
      return nullptr;
  }
}

Node toNode(const CFTypeRef& value, int depth) {
  if (!value || depth > kMaxDepth) return nullptr;
  switch (value->typeID()) {
    case kCFStringTypeID: {
      std::string utf8 = ustr::toUtf8(static_cast<const CFString&>(*value).value());
      if (utf8.find('\0') != std::string::npos) return nullptr;
      return Node(plist_new_string(utf8.c_str()));
    }
    case kCFBooleanTypeID:
      return Node(plist_new_bool(static_cast<const CFBoolean&>(*value).value() ? 1 : 0));
    case kCFNumberTypeID: {
      const auto& number = static_cast<const CFNumber&>(*value);
      if (number.isInteger()) {
        return Node(plist_new_uint(static_cast<uint64_t>(number.int64Value())));
      }
      return Node(plist_new_real(number.doubleValue()));
    }
    case kCFDataTypeID: {
      const auto& bytes = static_cast<const CFData&>(*value).bytes();
      return Node(plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    case kCFArrayTypeID: {
      Node array(plist_new_array());
      for (const auto& item : static_cast<const CFArray&>(*value).items()) {
        Node child = toNode(item, depth + 1);
        if (!child) return nullptr;
        plist_array_append_item(array.get(), child.release());
      }
      return array;
    }
    case kCFDictionaryTypeID: {
      Node dict(plist_new_dict());
      for (const auto& [key, item] : static_cast<const CFDictionary&>(*value).entries()) {
        std::string utf8Key = ustr::toUtf8(key);
        if (utf8Key.find('\0') != std::string::npos) return nullptr;
        Node child = toNode(item, depth + 1);
        if (!child) return nullptr;
        plist_dict_set_item(dict.get(), utf8Key.c_str(), child.release());
      }
      return dict;
    }
    default:
      return nullptr;
  }
}

}  // namespace

CFTypeRef parse(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max()) return nullptr;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  Node owned(root);
  return fromNode(root, 0);
}

std::optional<std::string> toXml(const CFTypeRef& value) {
  Node node = toNode(value, 0);
  if (!node) return std::nullopt;
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(node.get(), &xml, &length);
  std::unique_ptr<char, FreeDeleter> owned(xml);
  if (!xml) return std::nullopt;
  return std::string(xml, length);
}

}  // namespace plist
