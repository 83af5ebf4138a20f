// SPDX-License-Identifier: GPL-3.0-or-later
// The reference-counted value model that the accessibility service and the preferences hand out:
// strings, numbers, booleans, arrays, dictionaries, data, dates, archiver UIDs, URLs, and (defined
// by the accessibility layer) elements and wrapped values, each with a type identifier.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using CFTypeID = unsigned long;
using CFIndex = std::int64_t;
// Seconds since 2001-01-01 00:00:00 UTC, the epoch of property-list dates.
using CFAbsoluteTime = double;

// Type identifiers of the kinds defined here. 0 is reserved for "no value". The identifiers
// from kCFFirstCustomTypeID on are for kinds that the layers above define; each gets its own
// from CFRegisterCustomTypeID, so that this list never names them and two layers cannot
// pick the same one.
enum : CFTypeID {
  kCFStringTypeID = 1,
  kCFNumberTypeID,
  kCFBooleanTypeID,
  kCFArrayTypeID,
  kCFDictionaryTypeID,
  kCFDataTypeID,
  kCFURLTypeID,
  kCFDateTypeID,
  kCFKeyedArchiverUIDTypeID,
  kCFFirstCustomTypeID = 64,
};

// A type identifier of the custom range that no one was given before. A kind asks once and
// keeps the answer (a function-local static), so its identifier is fixed for the process;
// identifiers are not stored anywhere and may differ between runs.
CFTypeID CFRegisterCustomTypeID() noexcept;

class CFType {
 public:
  virtual ~CFType() = default;
  CFType() = default;
  CFType(const CFType&) = delete;
  CFType& operator=(const CFType&) = delete;

  virtual CFTypeID typeID() const noexcept = 0;
  // The object's own text description, as printed by a "%@" placeholder.
  virtual std::u16string description() const = 0;
  // Value equality; identity unless a kind defines more.
  virtual bool equals(const CFType& other) const noexcept { return this == &other; }
};

// A handle that owns one reference; the null handle is the absent value.
using CFTypeRef = std::shared_ptr<const CFType>;

class CFString final : public CFType {
 public:
  explicit CFString(std::u16string value) : value_(std::move(value)) {}
  CFTypeID typeID() const noexcept override { return kCFStringTypeID; }
  std::u16string description() const override { return value_; }
  bool equals(const CFType& other) const noexcept override;
  const std::u16string& value() const noexcept { return value_; }

 private:
  std::u16string value_;
};

// A real, a signed 64-bit integer, or an unsigned integer above the signed range (property lists
// carry integers up to 2^64 - 1). An unsigned value that fits the signed range is held as signed,
// so that equal numbers have one form.
class CFNumber final : public CFType {
 public:
  struct Unsigned {};
  explicit CFNumber(double value) : real_(value), kind_(Kind::real) {}
  explicit CFNumber(std::int64_t value) : integer_(value), kind_(Kind::integer) {}
  explicit CFNumber(int value) : CFNumber(static_cast<std::int64_t>(value)) {}
  CFNumber(Unsigned, std::uint64_t value)
      : integer_(static_cast<std::int64_t>(value)),
        kind_(value > static_cast<std::uint64_t>(INT64_MAX) ? Kind::unsignedInteger
                                                            : Kind::integer) {}
  CFTypeID typeID() const noexcept override { return kCFNumberTypeID; }
  std::u16string description() const override;
  bool equals(const CFType& other) const noexcept override;
  bool isInteger() const noexcept { return kind_ != Kind::real; }
  // An integer above 2^63 - 1; uint64Value() gives it exactly.
  bool isUnsignedBeyondInt64() const noexcept { return kind_ == Kind::unsignedInteger; }
  double doubleValue() const noexcept {
    switch (kind_) {
      case Kind::integer:
        return static_cast<double>(integer_);
      case Kind::unsignedInteger:
        return static_cast<double>(uint64Value());
      case Kind::real:
        break;
    }
    return real_;
  }
  float floatValue() const noexcept { return static_cast<float>(doubleValue()); }
  // Integers above the signed range give INT64_MAX.
  std::int64_t int64Value() const noexcept {
    switch (kind_) {
      case Kind::integer:
        return integer_;
      case Kind::unsignedInteger:
        return INT64_MAX;
      case Kind::real:
        break;
    }
    return static_cast<std::int64_t>(real_);
  }
  // The integer's bits as unsigned: exact for unsigned values, two's complement for negative ones.
  std::uint64_t uint64Value() const noexcept {
    return kind_ == Kind::real ? static_cast<std::uint64_t>(static_cast<std::int64_t>(real_))
                               : static_cast<std::uint64_t>(integer_);
  }

 private:
  enum class Kind : std::uint8_t { real, integer, unsignedInteger };
  double real_ = 0;
  std::int64_t integer_ = 0;
  Kind kind_;
};

class CFBoolean final : public CFType {
 public:
  explicit CFBoolean(bool value) : value_(value) {}
  CFTypeID typeID() const noexcept override { return kCFBooleanTypeID; }
  std::u16string description() const override { return value_ ? u"1" : u"0"; }
  bool equals(const CFType& other) const noexcept override;
  bool value() const noexcept { return value_; }

 private:
  bool value_;
};

class CFArray final : public CFType {
 public:
  explicit CFArray(std::vector<CFTypeRef> items = {}) : items_(std::move(items)) {}
  CFTypeID typeID() const noexcept override { return kCFArrayTypeID; }
  std::u16string description() const override;
  bool equals(const CFType& other) const noexcept override;
  CFIndex count() const noexcept { return static_cast<CFIndex>(items_.size()); }
  // The item at an index, or absent outside the array.
  CFTypeRef at(CFIndex index) const noexcept {
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
  }
  const std::vector<CFTypeRef>& items() const noexcept { return items_; }

 private:
  std::vector<CFTypeRef> items_;
};

class CFDictionary final : public CFType {
 public:
  using Entries = std::map<std::u16string, CFTypeRef>;
  explicit CFDictionary(Entries entries = {}) : entries_(std::move(entries)) {}
  CFTypeID typeID() const noexcept override { return kCFDictionaryTypeID; }
  std::u16string description() const override;
  bool equals(const CFType& other) const noexcept override;
  CFTypeRef valueForKey(const std::u16string& key) const;
  const Entries& entries() const noexcept { return entries_; }

 private:
  Entries entries_;
};

class CFData final : public CFType {
 public:
  explicit CFData(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  CFTypeID typeID() const noexcept override { return kCFDataTypeID; }
  std::u16string description() const override;
  bool equals(const CFType& other) const noexcept override;
  const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A point in time, as property lists keep it.
class CFDate final : public CFType {
 public:
  explicit CFDate(CFAbsoluteTime time) : time_(time) {}
  CFTypeID typeID() const noexcept override { return kCFDateTypeID; }
  // The time in UTC, "2001-01-01 00:00:00 +0000", with a fraction when it has one.
  std::u16string description() const override;
  bool equals(const CFType& other) const noexcept override;
  CFAbsoluteTime absoluteTime() const noexcept { return time_; }

 private:
  CFAbsoluteTime time_;
};

// An object reference of a keyed archive, a kind of its own in property lists.
class CFKeyedArchiverUID final : public CFType {
 public:
  explicit CFKeyedArchiverUID(std::uint64_t value) : value_(value) {}
  CFTypeID typeID() const noexcept override { return kCFKeyedArchiverUIDTypeID; }
  std::u16string description() const override;
  bool equals(const CFType& other) const noexcept override;
  std::uint64_t value() const noexcept { return value_; }

 private:
  std::uint64_t value_;
};

// A URL held as its absolute text; file URLs also know their file-system path.
class CFURL final : public CFType {
 public:
  static std::shared_ptr<const CFURL> fileURLWithPath(const std::string& path);
  // Absent when the text is not an absolute URL (it has no scheme).
  static std::shared_ptr<const CFURL> URLWithString(const std::string& text);
  CFTypeID typeID() const noexcept override { return kCFURLTypeID; }
  std::u16string description() const override;
  bool equals(const CFType& other) const noexcept override;
  const std::string& absoluteString() const noexcept { return text_; }
  bool isFileURL() const noexcept { return isFile_; }
  // The decoded path of a file URL; empty for other URLs.
  const std::string& path() const noexcept { return path_; }

 private:
  CFURL(std::string text, std::string path, bool isFile)
      : text_(std::move(text)), path_(std::move(path)), isFile_(isFile) {}
  std::string text_;
  std::string path_;
  bool isFile_;
};

using CFStringRef = std::shared_ptr<const CFString>;
using CFNumberRef = std::shared_ptr<const CFNumber>;
using CFBooleanRef = std::shared_ptr<const CFBoolean>;
using CFArrayRef = std::shared_ptr<const CFArray>;
using CFDictionaryRef = std::shared_ptr<const CFDictionary>;
using CFDataRef = std::shared_ptr<const CFData>;
using CFURLRef = std::shared_ptr<const CFURL>;
using CFDateRef = std::shared_ptr<const CFDate>;
using CFKeyedArchiverUIDRef = std::shared_ptr<const CFKeyedArchiverUID>;

// The type identifier of a value; 0 for the absent value.
inline CFTypeID CFGetTypeID(const CFTypeRef& value) noexcept { return value ? value->typeID() : 0; }
inline CFTypeID CFStringGetTypeID() noexcept { return kCFStringTypeID; }
inline CFTypeID CFNumberGetTypeID() noexcept { return kCFNumberTypeID; }
inline CFTypeID CFBooleanGetTypeID() noexcept { return kCFBooleanTypeID; }
inline CFTypeID CFArrayGetTypeID() noexcept { return kCFArrayTypeID; }
inline CFTypeID CFDictionaryGetTypeID() noexcept { return kCFDictionaryTypeID; }
inline CFTypeID CFDataGetTypeID() noexcept { return kCFDataTypeID; }
inline CFTypeID CFURLGetTypeID() noexcept { return kCFURLTypeID; }
inline CFTypeID CFDateGetTypeID() noexcept { return kCFDateTypeID; }
inline CFTypeID CFKeyedArchiverUIDGetTypeID() noexcept { return kCFKeyedArchiverUIDTypeID; }

// Drops the reference a handle holds. Handles release themselves; this exists for code that
// wants to let go of a value before its handle goes out of scope.
inline void CFRelease(CFTypeRef& value) noexcept { value.reset(); }

// Equality of two values; the absent value equals nothing, not even another absent value.
inline bool CFEqual(const CFTypeRef& a, const CFTypeRef& b) noexcept {
  return a && b && a->equals(*b);
}

namespace cf {

// The value as the given kind, or absent when it is absent or of another kind.
template <class T>
std::shared_ptr<const T> as(const CFTypeRef& value) noexcept {
  return std::dynamic_pointer_cast<const T>(value);
}

inline CFStringRef string(std::u16string value) {
  return std::make_shared<const CFString>(std::move(value));
}
CFStringRef stringFromUtf8(std::string_view utf8);
inline CFNumberRef number(double value) { return std::make_shared<const CFNumber>(value); }
inline CFNumberRef integer(std::int64_t value) { return std::make_shared<const CFNumber>(value); }
inline CFNumberRef unsignedInteger(std::uint64_t value) {
  return std::make_shared<const CFNumber>(CFNumber::Unsigned{}, value);
}
inline CFDateRef date(CFAbsoluteTime time) { return std::make_shared<const CFDate>(time); }
inline CFKeyedArchiverUIDRef uid(std::uint64_t value) {
  return std::make_shared<const CFKeyedArchiverUID>(value);
}
inline CFDataRef data(std::vector<std::uint8_t> bytes) {
  return std::make_shared<const CFData>(std::move(bytes));
}
inline CFBooleanRef boolean(bool value) { return std::make_shared<const CFBoolean>(value); }
inline CFArrayRef array(std::vector<CFTypeRef> items = {}) {
  return std::make_shared<const CFArray>(std::move(items));
}
CFArrayRef stringArray(const std::vector<std::u16string>& items);
inline CFDictionaryRef dictionary(CFDictionary::Entries entries = {}) {
  return std::make_shared<const CFDictionary>(std::move(entries));
}

// The text of a value as a "%@" placeholder prints it; the absent value prints as "(null)".
std::u16string describe(const CFTypeRef& value);

}  // namespace cf
