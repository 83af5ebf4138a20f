// SPDX-License-Identifier: GPL-3.0-or-later
// Binary property lists, read without recursion and with every offset, count and reference
// checked, because libplist 2.2 asserts on keys holding a NUL and recurses once per level.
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

// Turns a binary property list into values with an explicit stack in place of recursion. After the
// trailer is checked, build() walks from the top object: object() decodes a marker, leaf() makes a
// simple value, and a container gets a Frame that stays on the stack until its children are
// attached. built_, weight_ and open_ are indexed by object number, so a finished object is reused
// wherever it is referenced again and one still open reveals a cycle. A refusal records its reason
// through bad() and ends the read with a null result.
class BinaryReader {
 public:
  BinaryReader(std::string_view bytes, std::string* failure) : b_(bytes), failure_(failure) {}

  CFTypeRef read() {
    if (!readTrailer()) return nullptr;
    // The three tables are sized only after readTrailer has capped count_ at kMaxValues, so a
    // damaged count cannot ask for huge amounts of memory.
    built_.assign(static_cast<std::size_t>(count_), nullptr);
    weight_.assign(static_cast<std::size_t>(count_), 0);
    open_.assign(static_cast<std::size_t>(count_), false);
    return build(top_);
  }

 private:
  struct Object {
    unsigned type = 0;  // the marker's high nibble
    unsigned info = 0;  // its low nibble
    // Bytes, UTF-16 units, items or key-value pairs, depending on type; for kinds without a length
    // it merely repeats info.
    std::uint64_t count = 0;
    std::size_t data = 0;  // where the contents start
  };
  // A container being filled. next counts the children attached so far and is thus the position of
  // the one to fetch; weight starts at 1 for the container itself. Arrays fill items, dictionaries
  // fill entries.
  struct Frame {
    std::uint64_t index = 0;
    Object object;
    std::uint64_t next = 0;
    std::size_t weight = 1;
    std::vector<CFTypeRef> items;
    CFDictionary::Entries entries;
  };

  bool bad(std::string reason) { return fail(failure_, std::move(reason)); }

  // Reads a big-endian number: the bytes 01 02 give 258. The room is found by subtraction once pos
  // is known to lie within the file, so a huge pos cannot wrap around. The limit here is the whole
  // file; callers whose data must end before the offset table compare with end_ themselves.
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
    // Eight bytes of header and 32 of trailer are the least that the fixed positions below need.
    if (b_.size() < 8 + 32) return bad("a binary property list too short for its trailer");
    std::size_t t = b_.size() - 32;
    offsetSize_ = static_cast<unsigned char>(b_[t + 6]);
    refSize_ = static_cast<unsigned char>(b_[t + 7]);
    std::uint64_t table = 0;
    if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 ||
        !uintAt(t + 8, 8, &count_) || !uintAt(t + 16, 8, &top_) || !uintAt(t + 24, 8, &table)) {
      return bad("a binary property list with a damaged trailer");
    }
    // table > t is tested before the subtraction, which would otherwise wrap. Dividing the room
    // avoids an overflowing product: with 10 bytes of table and 2-byte offsets, 5 entries fit and
    // a count of 6 is refused.
    if (count_ == 0 || top_ >= count_ || table < 8 || table > t ||
        count_ > (t - table) / offsetSize_) {
      return bad("a binary property list whose offset table lies outside the file");
    }
    if (count_ > kMaxValues) return bad("more than " + std::to_string(kMaxValues) + " values");
    table_ = static_cast<std::size_t>(table);
    end_ = table_;
    return true;
  }

  // Finds an object through the offset table and decodes its marker and length. That the contents
  // fit is not checked here; text(), leaf() and openFrame() do that before using them.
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
    // A low nibble of 15 means that the length follows as an integer of its own. For 5F 10 14 the
    // type is 5, the integer takes one byte, count becomes 20 and data ends up three bytes after
    // the marker.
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
    // Dividing the room keeps a large count from overflowing. size is never zero: callers pass 1,
    // 2 or refSize_, which readTrailer holds to at least 1.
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
      // Checked on the whole string, since a surrogate pair spans two units and cannot be judged
      // one unit at a time.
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
    // A break leads to the shared message after the switch; cases with a more exact reason set it
    // and return at once.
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
          // One byte FF gives 255, while eight bytes of FF give -1.
          return cf::integer(static_cast<std::int64_t>(value));
        }
        std::uint64_t high = 0;
        if (o.info != 4 || o.data + 16 > end_ || !uintAt(o.data, 8, &high) ||
            !uintAt(o.data + 8, 8, &value)) {
          break;
        }
        // Sixteen bytes are accepted only if the number fits 64 bits. A zero high half leaves an
        // unsigned number up to 2^64-1; a high half of all ones with the low half's top bit set is
        // a negative number that fits. All ones above a zero low half would be -2^64 and is
        // refused.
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
        // The four-byte form is accepted for reals only; a date must have eight bytes.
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
        // dateText serves as the range test, so a date that could not be written as XML again is
        // refused on reading.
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
        // The low nibble is the width less one: 0 means one byte, 3 means four. Widths above eight
        // are refused by uintAt.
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
    // The stack holds exactly the containers now open, so its size is the nesting depth, with the
    // top object as level 1.
    if (stack->size() >= static_cast<std::size_t>(kMaxDepth)) {
      return bad("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    // A dictionary stores one reference per key and one per value. The overflow test on the next
    // line must precede the multiplication by refs.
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
      // Fetched afresh on each pass, because pushing or popping a frame can invalidate the
      // reference.
      Frame& f = stack.back();
      // An empty container meets this on its first pass, before any reference is read.
      if (f.next == f.object.count) {
        CFTypeRef value = f.object.type == 0xA ? CFTypeRef(cf::array(std::move(f.items)))
                                               : CFTypeRef(cf::dictionary(std::move(f.entries)));
        // Copied out before pop_back destroys the frame that f refers to.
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
      // In a dictionary the value references follow all the keys. With data at 10, three pairs and
      // one-byte references, the keys lie at 10 to 12 and the values at 13 to 15, so next = 1
      // takes its value from 14 and, in attach, its key from 11.
      std::size_t at =
          f.object.data +
          static_cast<std::size_t>((f.object.type == 0xD ? f.object.count : 0) + f.next) * refSize_;
      if (!ref(at, &child) || child >= count_) {
        bad("a binary property list refers to an object it does not hold");
        return nullptr;
      }
      auto c = static_cast<std::size_t>(child);
      // A shared object is built once, but its full weight is charged at every use.
      if (built_[c]) {
        if (!attach(f, built_[c], weight_[c])) return nullptr;
        continue;
      }
      // Not built but already open means that the child is one of its own ancestors; opening it
      // again would never finish.
      if (open_[c]) {
        bad("a binary property list that contains itself");
        return nullptr;
      }
      Object co;
      if (!object(child, &co)) return nullptr;
      if (isContainer(co)) {
        // next is left alone: the parent moves on only when the finished child is attached to it.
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
    // Counting shared values at each use stops small files that unfold enormously. If each array
    // refers twice to the one below, the weights run 1, 3, 7 and so on, and the twentieth level
    // would reach 2097151, beyond the limit of 1048576. Keys add no weight.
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
    // Advanced last, because the key lookup above uses the same position as the value.
    ++f.next;
    return true;
  }

  // A view of the caller's bytes, which must stay alive until read() returns.
  std::string_view b_;
  std::string* failure_;
  unsigned offsetSize_ = 0;
  unsigned refSize_ = 0;
  std::uint64_t count_ = 0;
  std::uint64_t top_ = 0;
  // table_ and end_ hold the same position: one is the base for looking up offsets, the other the
  // limit for object contents.
  std::size_t table_ = 0;
  std::size_t end_ = 0;
  std::vector<CFTypeRef> built_;
  std::vector<std::size_t> weight_;
  std::vector<bool> open_;
};

}  // namespace

// parse has already matched the "bplist00" prefix; the reader does not test it again, but refuses
// offsets that point into those eight bytes.
CFTypeRef readBinaryList(std::string_view bytes, std::string* failure) {
  return BinaryReader(bytes, failure).read();
}

}  // namespace plist::detail
