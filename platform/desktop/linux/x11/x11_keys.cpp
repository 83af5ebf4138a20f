// SPDX-License-Identifier: GPL-3.0-or-later
// The key table: X keysyms to the characters that key events carry.
#include "desktop/linux/x11/x11_keys.h"

#include <xkbcommon/xkbcommon-keysyms.h>

namespace x11 {
namespace {

// The platform's private-use characters for keys without a character of their own.
enum : char16_t {
  kUpArrow = 0xF700,
  kDownArrow = 0xF701,
  kLeftArrow = 0xF702,
  kRightArrow = 0xF703,
  kF1 = 0xF704,  // F1 ... F35 follow one another
  kInsert = 0xF727,
  kDeleteForward = 0xF728,
  kHome = 0xF729,
  kBegin = 0xF72A,
  kEnd = 0xF72B,
  kPageUp = 0xF72C,
  kPageDown = 0xF72D,
  kPrintScreen = 0xF72E,
  kScrollLock = 0xF72F,
  kPause = 0xF730,
  kSysReq = 0xF731,
  kBreak = 0xF732,
  kMenu = 0xF735,
  kClearLine = 0xF739,
  kSelect = 0xF741,
  kExecute = 0xF742,
  kUndo = 0xF743,
  kRedo = 0xF744,
  kFind = 0xF745,
  kHelp = 0xF746,
};

std::u16string one(char16_t c) { return std::u16string(1, c); }

}  // namespace

std::optional<std::u16string> fixedKeyCharacters(xkb_keysym_t keysym) {
  if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F35) {
    return one(static_cast<char16_t>(kF1 + (keysym - XKB_KEY_F1)));
  }
  if (keysym >= XKB_KEY_KP_F1 && keysym <= XKB_KEY_KP_F4) {
    return one(static_cast<char16_t>(kF1 + (keysym - XKB_KEY_KP_F1)));
  }
  switch (keysym) {
    // X gives Backspace U+0008 and the forward Delete U+007F; the programs expect the Delete
    // (backward) key to type U+007F and the forward one a private-use character.
    case XKB_KEY_BackSpace:
      return one(0x7F);
    case XKB_KEY_Delete:
    case XKB_KEY_KP_Delete:
      return one(kDeleteForward);
    case XKB_KEY_Return:
      return one(u'\r');
    // The keypad's Enter is a key of its own, U+0003, as the platform has it.
    case XKB_KEY_KP_Enter:
      return one(0x03);
    case XKB_KEY_Tab:
    case XKB_KEY_KP_Tab:
      return one(u'\t');
    case XKB_KEY_ISO_Left_Tab:  // Shift+Tab
      return one(0x19);
    case XKB_KEY_Escape:
      return one(0x1B);
    case XKB_KEY_Up:
    case XKB_KEY_KP_Up:
      return one(kUpArrow);
    case XKB_KEY_Down:
    case XKB_KEY_KP_Down:
      return one(kDownArrow);
    case XKB_KEY_Left:
    case XKB_KEY_KP_Left:
      return one(kLeftArrow);
    case XKB_KEY_Right:
    case XKB_KEY_KP_Right:
      return one(kRightArrow);
    case XKB_KEY_Insert:
    case XKB_KEY_KP_Insert:
      return one(kInsert);
    case XKB_KEY_Home:
    case XKB_KEY_KP_Home:
      return one(kHome);
    case XKB_KEY_Begin:
    case XKB_KEY_KP_Begin:
      return one(kBegin);
    case XKB_KEY_End:
    case XKB_KEY_KP_End:
      return one(kEnd);
    case XKB_KEY_Prior:
    case XKB_KEY_KP_Prior:
      return one(kPageUp);
    case XKB_KEY_Next:
    case XKB_KEY_KP_Next:
      return one(kPageDown);
    case XKB_KEY_Print:
      return one(kPrintScreen);
    case XKB_KEY_Scroll_Lock:
      return one(kScrollLock);
    case XKB_KEY_Pause:
      return one(kPause);
    case XKB_KEY_Sys_Req:
      return one(kSysReq);
    case XKB_KEY_Break:
      return one(kBreak);
    case XKB_KEY_Menu:
      return one(kMenu);
    case XKB_KEY_Clear:
      return one(kClearLine);
    case XKB_KEY_Select:
      return one(kSelect);
    case XKB_KEY_Execute:
      return one(kExecute);
    case XKB_KEY_Undo:
      return one(kUndo);
    case XKB_KEY_Redo:
      return one(kRedo);
    case XKB_KEY_Find:
      return one(kFind);
    case XKB_KEY_Help:
      return one(kHelp);
    default:
      return std::nullopt;
  }
}

bool isModifierKeysym(xkb_keysym_t keysym) {
  return (keysym >= XKB_KEY_Shift_L && keysym <= XKB_KEY_Hyper_R) ||  // Shift ... Hyper, locks
         (keysym >= XKB_KEY_ISO_Lock && keysym <= XKB_KEY_ISO_Level5_Lock) ||  // levels, groups
         keysym == XKB_KEY_Mode_switch || keysym == XKB_KEY_Num_Lock;
}

bool isSystemKeysym(xkb_keysym_t keysym) {
  // The XFree86 vendor keysyms: media, volume, brightness, power, launchers, VT switching.
  return keysym >= 0x10080001 && keysym <= 0x1008FFFF;
}

}  // namespace x11
