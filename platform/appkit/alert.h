// SPDX-License-Identifier: GPL-3.0-or-later
// Modal alerts on QMessageBox: a style, a message, an informative text and buttons in the order
// added; the first button answers 1000, the second 1001, and so on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using NSModalResponse = std::int64_t;
inline constexpr NSModalResponse NSAlertFirstButtonReturn = 1000;
inline constexpr NSModalResponse NSAlertSecondButtonReturn = 1001;
inline constexpr NSModalResponse NSAlertThirdButtonReturn = 1002;
// The alert was closed without any of its buttons.
inline constexpr NSModalResponse NSModalResponseAbort = -1001;

enum NSAlertStyle : unsigned {
  NSWarningAlertStyle = 0,
  NSInformationalAlertStyle = 1,
  NSCriticalAlertStyle = 2,
};

class NSAlert {
 public:
  void setAlertStyle(NSAlertStyle style) { style_ = style; }
  void setMessageText(std::u16string text) { message_ = std::move(text); }
  void setInformativeText(std::u16string text) { informative_ = std::move(text); }
  void addButtonWithTitle(std::u16string title) { buttons_.push_back(std::move(title)); }
  // Shows the alert and waits until a button is pressed.
  NSModalResponse runModal();

  NSAlertStyle alertStyle() const noexcept { return style_; }
  const std::u16string& messageText() const noexcept { return message_; }
  const std::u16string& informativeText() const noexcept { return informative_; }
  const std::vector<std::u16string>& buttonTitles() const noexcept { return buttons_; }

 private:
  NSAlertStyle style_ = NSWarningAlertStyle;
  std::u16string message_;
  std::u16string informative_;
  std::vector<std::u16string> buttons_;
};
