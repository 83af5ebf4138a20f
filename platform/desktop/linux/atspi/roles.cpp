// SPDX-License-Identifier: GPL-3.0-or-later
// The role, attribute and action tables of the AT-SPI2 backend.
#include "desktop/linux/atspi/roles.h"

#include <algorithm>
#include <cstring>

#include "foundation/ustring.h"

namespace atspi_backend {

void noteInterface(Info& info, const char* name) {
  info.action |= std::strcmp(name, "Action") == 0;
  info.component |= std::strcmp(name, "Component") == 0;
  info.text |= std::strcmp(name, "Text") == 0;
  info.editableText |= std::strcmp(name, "EditableText") == 0;
  info.value |= std::strcmp(name, "Value") == 0;
  info.table |= std::strcmp(name, "Table") == 0;
  info.collection |= std::strcmp(name, "Collection") == 0;
}

// --- Roles --------------------------------------------------------------------------------------

bool isTextRole(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_TERMINAL:
    case ATSPI_ROLE_EDITBAR:
      return true;
    default:
      return false;
  }
}

bool isWindowRole(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER:
    case ATSPI_ROLE_FONT_CHOOSER:
      return true;
    default:
      return false;
  }
}

// Roles that a toolkit also gives to a top-level window when it has nothing better (Qt gives a
// plain widget window "filler"): these are windows when their parent is the application.
bool mayBeTopLevel(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_UNKNOWN:
    case ATSPI_ROLE_INVALID:
    case ATSPI_ROLE_REDUNDANT_OBJECT:
    case ATSPI_ROLE_CANVAS:
    case ATSPI_ROLE_DRAWING_AREA:
    case ATSPI_ROLE_ROOT_PANE:
    case ATSPI_ROLE_LAYERED_PANE:
    case ATSPI_ROLE_GLASS_PANE:
    case ATSPI_ROLE_INTERNAL_FRAME:
    case ATSPI_ROLE_OPTION_PANE:
    case ATSPI_ROLE_VIEWPORT:
    case ATSPI_ROLE_SCROLL_PANE:
    case ATSPI_ROLE_SPLIT_PANE:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_GROUPING:
    case ATSPI_ROLE_EMBEDDED:
    case ATSPI_ROLE_DOCUMENT_FRAME:
      return true;
    default:
      return false;
  }
}

// Roles whose children are rows ("AXRows").
bool hasRows(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_TABLE:
    case ATSPI_ROLE_TREE_TABLE:
    case ATSPI_ROLE_TREE:
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
      return true;
    default:
      return false;
  }
}

bool isRow(AtspiRole role) {
  return role == ATSPI_ROLE_TABLE_ROW || role == ATSPI_ROLE_LIST_ITEM ||
         role == ATSPI_ROLE_TREE_ITEM;
}

bool isToggle(AtspiRole role) {
  return role == ATSPI_ROLE_CHECK_BOX || role == ATSPI_ROLE_RADIO_BUTTON ||
         role == ATSPI_ROLE_TOGGLE_BUTTON || role == ATSPI_ROLE_CHECK_MENU_ITEM ||
         role == ATSPI_ROLE_RADIO_MENU_ITEM;
}

namespace {

struct RoleName {
  AtspiRole role;
  const char16_t* name;
};
// Every other role, in the platform's naming. Text, application and window roles are decided
// before this table is consulted; a role missing here is "AXUnknown".
constexpr RoleName kRoleTable[] = {
    {ATSPI_ROLE_PUSH_BUTTON, u"AXButton"},
    {ATSPI_ROLE_PUSH_BUTTON_MENU, u"AXMenuButton"},
    {ATSPI_ROLE_TOGGLE_BUTTON, u"AXCheckBox"},
    {ATSPI_ROLE_CHECK_BOX, u"AXCheckBox"},
    {ATSPI_ROLE_RADIO_BUTTON, u"AXRadioButton"},
    {ATSPI_ROLE_COMBO_BOX, u"AXComboBox"},
    {ATSPI_ROLE_SPIN_BUTTON, u"AXIncrementor"},
    {ATSPI_ROLE_SLIDER, u"AXSlider"},
    {ATSPI_ROLE_DIAL, u"AXValueIndicator"},
    {ATSPI_ROLE_SCROLL_BAR, u"AXScrollBar"},
    {ATSPI_ROLE_SCROLL_PANE, u"AXScrollArea"},
    {ATSPI_ROLE_VIEWPORT, u"AXScrollArea"},
    {ATSPI_ROLE_SPLIT_PANE, u"AXSplitGroup"},
    {ATSPI_ROLE_SEPARATOR, u"AXSplitter"},
    {ATSPI_ROLE_LABEL, u"AXStaticText"},
    {ATSPI_ROLE_STATIC, u"AXStaticText"},
    {ATSPI_ROLE_CAPTION, u"AXStaticText"},
    {ATSPI_ROLE_ACCELERATOR_LABEL, u"AXStaticText"},
    {ATSPI_ROLE_HEADING, u"AXHeading"},
    {ATSPI_ROLE_LINK, u"AXLink"},
    {ATSPI_ROLE_IMAGE, u"AXImage"},
    {ATSPI_ROLE_ICON, u"AXImage"},
    {ATSPI_ROLE_DESKTOP_ICON, u"AXImage"},
    {ATSPI_ROLE_ANIMATION, u"AXImage"},
    {ATSPI_ROLE_IMAGE_MAP, u"AXImage"},
    {ATSPI_ROLE_PROGRESS_BAR, u"AXProgressIndicator"},
    {ATSPI_ROLE_LEVEL_BAR, u"AXLevelIndicator"},
    {ATSPI_ROLE_RATING, u"AXLevelIndicator"},
    {ATSPI_ROLE_MENU_BAR, u"AXMenuBar"},
    {ATSPI_ROLE_MENU, u"AXMenu"},
    {ATSPI_ROLE_POPUP_MENU, u"AXMenu"},
    {ATSPI_ROLE_MENU_ITEM, u"AXMenuItem"},
    {ATSPI_ROLE_CHECK_MENU_ITEM, u"AXMenuItem"},
    {ATSPI_ROLE_RADIO_MENU_ITEM, u"AXMenuItem"},
    {ATSPI_ROLE_TEAROFF_MENU_ITEM, u"AXMenuItem"},
    {ATSPI_ROLE_TOOL_BAR, u"AXToolbar"},
    {ATSPI_ROLE_TOOL_TIP, u"AXHelpTag"},
    {ATSPI_ROLE_PAGE_TAB_LIST, u"AXTabGroup"},
    {ATSPI_ROLE_PAGE_TAB, u"AXRadioButton"},
    {ATSPI_ROLE_LIST, u"AXList"},
    {ATSPI_ROLE_LIST_BOX, u"AXList"},
    {ATSPI_ROLE_DESCRIPTION_LIST, u"AXList"},
    {ATSPI_ROLE_LIST_ITEM, u"AXRow"},
    {ATSPI_ROLE_TABLE, u"AXTable"},
    {ATSPI_ROLE_TREE, u"AXOutline"},
    {ATSPI_ROLE_TREE_TABLE, u"AXOutline"},
    {ATSPI_ROLE_TABLE_ROW, u"AXRow"},
    {ATSPI_ROLE_TREE_ITEM, u"AXRow"},
    {ATSPI_ROLE_TABLE_CELL, u"AXCell"},
    {ATSPI_ROLE_COLUMN_HEADER, u"AXCell"},
    {ATSPI_ROLE_ROW_HEADER, u"AXCell"},
    {ATSPI_ROLE_TABLE_COLUMN_HEADER, u"AXCell"},
    {ATSPI_ROLE_TABLE_ROW_HEADER, u"AXCell"},
    {ATSPI_ROLE_COLOR_CHOOSER, u"AXColorWell"},
    {ATSPI_ROLE_DATE_EDITOR, u"AXDateField"},
    {ATSPI_ROLE_DOCUMENT_WEB, u"AXWebArea"},
    {ATSPI_ROLE_DOCUMENT_FRAME, u"AXWebArea"},
    {ATSPI_ROLE_HTML_CONTAINER, u"AXWebArea"},
    {ATSPI_ROLE_TITLE_BAR, u"AXGroup"},
    {ATSPI_ROLE_STATUS_BAR, u"AXGroup"},
    {ATSPI_ROLE_INFO_BAR, u"AXGroup"},
    {ATSPI_ROLE_NOTIFICATION, u"AXGroup"},
    {ATSPI_ROLE_PANEL, u"AXGroup"},
    {ATSPI_ROLE_FILLER, u"AXGroup"},
    {ATSPI_ROLE_SECTION, u"AXGroup"},
    {ATSPI_ROLE_GROUPING, u"AXGroup"},
    {ATSPI_ROLE_FORM, u"AXGroup"},
    {ATSPI_ROLE_HEADER, u"AXGroup"},
    {ATSPI_ROLE_FOOTER, u"AXGroup"},
    {ATSPI_ROLE_ARTICLE, u"AXGroup"},
    {ATSPI_ROLE_LANDMARK, u"AXGroup"},
    {ATSPI_ROLE_BLOCK_QUOTE, u"AXGroup"},
    {ATSPI_ROLE_LOG, u"AXGroup"},
    {ATSPI_ROLE_MARQUEE, u"AXGroup"},
    {ATSPI_ROLE_TIMER, u"AXGroup"},
    {ATSPI_ROLE_MATH, u"AXGroup"},
    {ATSPI_ROLE_CALENDAR, u"AXGroup"},
    {ATSPI_ROLE_CHART, u"AXGroup"},
    {ATSPI_ROLE_COMMENT, u"AXGroup"},
    {ATSPI_ROLE_ROOT_PANE, u"AXGroup"},
    {ATSPI_ROLE_LAYERED_PANE, u"AXGroup"},
    {ATSPI_ROLE_GLASS_PANE, u"AXGroup"},
    {ATSPI_ROLE_INTERNAL_FRAME, u"AXGroup"},
    {ATSPI_ROLE_OPTION_PANE, u"AXGroup"},
    {ATSPI_ROLE_DIRECTORY_PANE, u"AXGroup"},
    {ATSPI_ROLE_CANVAS, u"AXGroup"},
    {ATSPI_ROLE_DRAWING_AREA, u"AXGroup"},
    {ATSPI_ROLE_EMBEDDED, u"AXGroup"},
    {ATSPI_ROLE_DOCUMENT_TEXT, u"AXGroup"},
    {ATSPI_ROLE_DOCUMENT_SPREADSHEET, u"AXGroup"},
    {ATSPI_ROLE_DOCUMENT_PRESENTATION, u"AXGroup"},
    {ATSPI_ROLE_DOCUMENT_EMAIL, u"AXGroup"},
    {ATSPI_ROLE_PAGE, u"AXGroup"},
    {ATSPI_ROLE_RULER, u"AXRuler"},
    {ATSPI_ROLE_AUDIO, u"AXGroup"},
    {ATSPI_ROLE_VIDEO, u"AXGroup"},
    {ATSPI_ROLE_ARROW, u"AXImage"},
};

// The platform's names for the toolkits' common actions (compared without case); other actions
// keep the toolkit's name.
struct ActionName {
  const char* toolkit;
  const char16_t* platform;
};
constexpr ActionName kActionTable[] = {
    {"click", u"AXPress"},        {"press", u"AXPress"},         {"activate", u"AXPress"},
    {"jump", u"AXPress"},         {"increase", u"AXIncrement"},  {"increment", u"AXIncrement"},
    {"decrease", u"AXDecrement"}, {"decrement", u"AXDecrement"}, {"showmenu", u"AXShowMenu"},
    {"show menu", u"AXShowMenu"}, {"menu", u"AXShowMenu"},       {"popup", u"AXShowMenu"},
};

}  // namespace

const char16_t* axRoleOf(const Info& info) {
  if (info.isApplication()) return kAXApplicationRole;
  if (isTextRole(info.role)) return info.multiLine ? kAXTextAreaRole : u"AXTextField";
  if (info.topLevel || isWindowRole(info.role)) return u"AXWindow";
  for (const RoleName& entry : kRoleTable) {
    if (entry.role == info.role) return entry.name;
  }
  return u"AXUnknown";
}

std::vector<const char16_t*> attributeNames(const Info& info) {
  std::vector<const char16_t*> names = {kAXRoleAttribute, kRoleDescription, kAXTitleAttribute,
                                        kAXDescriptionAttribute};
  if (!info.isApplication()) names.push_back(kAXParentAttribute);
  names.push_back(kAXChildrenAttribute);
  if (info.table || hasRows(info.role)) names.push_back(kAXRowsAttribute);
  names.push_back(kEnabled);
  names.push_back(kFocused);
  if (info.component && !info.isApplication()) {
    names.push_back(kAXPositionAttribute);
    names.push_back(kAXSizeAttribute);
  }
  if (info.isApplication()) {
    names.push_back(kWindows);
    names.push_back(kAXFocusedUIElementAttribute);
  }
  if (info.text) {
    names.push_back(kAXValueAttribute);
    names.push_back(kNumberOfCharacters);
    names.push_back(kSelectedText);
    names.push_back(kAXSelectedTextRangeAttribute);
  } else if (info.value) {
    names.push_back(kAXValueAttribute);
    names.push_back(kMinValue);
    names.push_back(kMaxValue);
  } else if (isToggle(info.role)) {
    names.push_back(kAXValueAttribute);
  }
  return names;
}

const std::vector<const char16_t*>& systemWideAttributeNames() {
  static const std::vector<const char16_t*> names = {kAXRoleAttribute, kAXFocusedUIElementAttribute,
                                                     kFocusedApplication};
  return names;
}

bool listed(const std::vector<const char16_t*>& names, const std::u16string& name) {
  return std::any_of(names.begin(), names.end(), [&](const char16_t* n) { return name == n; });
}

std::u16string platformActionName(const char* toolkit) {
  for (const ActionName& entry : kActionTable) {
    if (g_ascii_strcasecmp(entry.toolkit, toolkit) == 0) return entry.platform;
  }
  return toolkit ? ustr::fromUtf8(toolkit) : std::u16string();
}

}  // namespace atspi_backend
