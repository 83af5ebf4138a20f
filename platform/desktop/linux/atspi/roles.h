// SPDX-License-Identifier: GPL-3.0-or-later
// What an element is in the platform's terms, from what AT-SPI2 says of it: its role name, the
// attributes it has, and the names of its actions. Pure functions over libatspi's constants.
#pragma once

#include <atspi/atspi.h>

#include <memory>
#include <string>
#include <vector>

#include "accessibility/ax.h"

namespace atspi_backend {

// What an element is, read once per object: none of it changes during an object's life.
struct Info {
  AtspiRole role = ATSPI_ROLE_INVALID;
  bool multiLine = false;
  bool topLevel = false;  // a window of its application
  bool action = false;
  bool component = false;
  bool text = false;
  bool editableText = false;
  bool value = false;
  bool table = false;
  bool collection = false;
  bool isApplication() const { return role == ATSPI_ROLE_APPLICATION; }
};
// Shared, because a role change announced in the middle of a request drops the kept one.
using InfoRef = std::shared_ptr<const Info>;

// Marks in `info` the interface of that D-Bus name; other names change nothing.
void noteInterface(Info& info, const char* name);

bool isTextRole(AtspiRole role);
bool isWindowRole(AtspiRole role);
// Roles that a toolkit also gives to a top-level window when it has nothing better.
bool mayBeTopLevel(AtspiRole role);
// Roles whose children are rows ("AXRows").
bool hasRows(AtspiRole role);
bool isRow(AtspiRole role);
bool isToggle(AtspiRole role);

// The platform's role name: "AXUnknown" for a role it has no name for.
const char16_t* axRoleOf(const Info& info);

inline constexpr char16_t kRoleDescription[] = u"AXRoleDescription";
inline constexpr char16_t kEnabled[] = u"AXEnabled";
inline constexpr char16_t kFocused[] = u"AXFocused";
inline constexpr char16_t kWindows[] = u"AXWindows";
inline constexpr char16_t kFocusedApplication[] = u"AXFocusedApplication";
inline constexpr char16_t kNumberOfCharacters[] = u"AXNumberOfCharacters";
inline constexpr char16_t kSelectedText[] = u"AXSelectedText";
inline constexpr char16_t kMinValue[] = u"AXMinValue";
inline constexpr char16_t kMaxValue[] = u"AXMaxValue";

// In a fixed order: what every element has, then what its interfaces add.
std::vector<const char16_t*> attributeNames(const Info& info);
const std::vector<const char16_t*>& systemWideAttributeNames();
bool listed(const std::vector<const char16_t*>& names, const std::u16string& name);

// The platform's name for a toolkit's action (compared without case); other actions keep the
// toolkit's name.
std::u16string platformActionName(const char* toolkit);

}  // namespace atspi_backend
