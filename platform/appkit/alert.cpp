// SPDX-License-Identifier: GPL-3.0-or-later
// NSAlert on QMessageBox, its texts shown as plain text.
#include "appkit/alert.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "appkit/qt_text.h"

NSModalResponse NSAlert::runModal() {
  QMessageBox box;
  // The window system and a screen reader name the alert by its title: the program's name.
  box.setWindowTitle(QApplication::applicationDisplayName());
  switch (style_) {
    case NSWarningAlertStyle:
      box.setIcon(QMessageBox::Warning);
      break;
    case NSInformationalAlertStyle:
      box.setIcon(QMessageBox::Information);
      break;
    case NSCriticalAlertStyle:
      box.setIcon(QMessageBox::Critical);
      break;
  }
  // An alert's texts come from files, feeds, other applications and the user: shown as they are,
  // never as markup (a feed's <img src=…> pointing at a pipe froze the program, its <a href> opened
  // the browser). QMessageBox guesses rich text and makes its informative label open links.
  box.setTextFormat(Qt::PlainText);
  box.setText(qtText(message_));
  box.setInformativeText(qtText(informative_));
  for (QLabel* label : box.findChildren<QLabel*>()) {
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
  }
  std::vector<std::u16string> titles = buttons_;
  if (titles.empty()) titles.push_back(u"OK");
  std::vector<QAbstractButton*> buttons;
  for (const auto& title : titles) {
    // Action role keeps the buttons in the order they were added.
    buttons.push_back(box.addButton(qtText(title), QMessageBox::ActionRole));
  }
  if (auto* first = qobject_cast<QPushButton*>(buttons.front())) box.setDefaultButton(first);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (buttons[i] == clicked) return NSAlertFirstButtonReturn + static_cast<NSModalResponse>(i);
  }
  return NSModalResponseAbort;
}
