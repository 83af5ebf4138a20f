// SPDX-License-Identifier: GPL-3.0-or-later
// Binary property lists assembled byte by byte, for fixtures that no writer would produce.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plist_test {

// A big-endian unsigned number of `size` bytes.
inline std::string bigEndian(std::uint64_t value, unsigned size) {
  std::string out;
  for (unsigned i = size; i-- > 0;) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
  return out;
}

// An object marker with its count, extended past 14 as the format says.
inline std::string marker(unsigned type, std::uint64_t count) {
  if (count < 15) return std::string(1, static_cast<char>(type << 4 | count));
  return std::string(1, static_cast<char>(type << 4 | 15)) + "\x13" + bigEndian(count, 8);
}

inline std::string ascii(const std::string& text) { return marker(0x5, text.size()) + text; }

inline std::string utf16(const std::u16string& text) {
  std::string out = marker(0x6, text.size());
  for (char16_t c : text) out += bigEndian(c, 2);
  return out;
}

// An array or dictionary of object references; a dictionary lists its keys, then its values.
inline std::string container(unsigned type, const std::vector<std::uint64_t>& refs,
                             unsigned refSize = 1) {
  std::string out = marker(type, type == 0xD ? refs.size() / 2 : refs.size());
  for (auto r : refs) out += bigEndian(r, refSize);
  return out;
}

// The whole file: the objects in order, the first one the top, then the offsets and trailer.
inline std::string binaryList(const std::vector<std::string>& objects, unsigned refSize = 1) {
  std::string out = "bplist00";
  std::vector<std::size_t> offsets;
  for (const auto& o : objects) {
    offsets.push_back(out.size());
    out += o;
  }
  std::size_t table = out.size();
  unsigned offsetSize = table < 0x100 ? 1 : table < 0x10000 ? 2 : 4;
  for (auto offset : offsets) out += bigEndian(offset, offsetSize);
  out += std::string(6, '\0');
  out.push_back(static_cast<char>(offsetSize));
  out.push_back(static_cast<char>(refSize));
  out += bigEndian(objects.size(), 8) + bigEndian(0, 8) + bigEndian(table, 8);
  return out;
}

}  // namespace plist_test
