// SPDX-License-Identifier: GPL-3.0-or-later
// Property lists and the value model: which reader a file needs, and the XML document around a
// written value. Binary lists are read by our own code (plist_binary.cpp), because libplist 2.2
// asserts on keys holding a NUL, recurses once per level of nesting and cannot give back dates or
// integers beyond 2^63 exactly; XML lists are measured first and then parsed by libplist
// (plist_xml_read.cpp); XML is written by our own code, so that each value reads back as it was
// (plist_xml_write.cpp).
#include "foundation/plist.h"

#include "foundation/plist_p.h"

namespace plist {

using detail::fail;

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
    return detail::readBinaryList(bytes, failure);
  }
  return detail::readXmlList(bytes, failure);
}

std::optional<std::string> toXml(const CFTypeRef& value, std::string* failure) {
  if (failure) failure->clear();
  std::optional<std::string> body = detail::writeXmlBody(value, failure);
  if (!body) return std::nullopt;
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n" +
         *body + "</plist>\n";
}

}  // namespace plist
