// SPDX-License-Identifier: GPL-3.0-or-later
// The critical alert panel, on the platform's alert.
#include "appkit/alert_panel.h"

#include <vector>

NSModalResponse NSRunCriticalAlertPanel(const std::u16string& title, const std::u16string& message,
                                        const std::u16string& defaultButton,
                                        const std::u16string& alternateButton,
                                        const std::u16string& otherButton) {
  NSAlert alert;
  alert.setAlertStyle(NSCriticalAlertStyle);
  alert.setMessageText(title);
  alert.setInformativeText(message);
  // The panel's answers for its three buttons, in the order the buttons are added.
  std::vector<NSModalResponse> answers;
  const std::pair<const std::u16string*, NSModalResponse> buttons[] = {
      {&defaultButton, 1}, {&alternateButton, 0}, {&otherButton, -1}};
  for (const auto& [buttonTitle, answer] : buttons) {
    if (buttonTitle->empty()) continue;
    alert.addButtonWithTitle(*buttonTitle);
    answers.push_back(answer);
  }
  // An alert with no button at all still needs one to be dismissed.
  if (answers.empty()) {
    alert.addButtonWithTitle(u"OK");
    answers.push_back(1);
  }
  NSModalResponse response = alert.runModal();
  std::int64_t index = response - NSAlertFirstButtonReturn;
  if (index < 0 || index >= static_cast<std::int64_t>(answers.size())) return answers.front();
  return answers[static_cast<std::size_t>(index)];
}
