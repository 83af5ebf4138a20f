// SPDX-License-Identifier: GPL-3.0-or-later
// Sheets on Qt: a window-modal window over its host window, with the end operation remembered
// per sheet until the sheet ends.
#include "appkit/sheet.h"

#include <QApplication>
#include <QPointer>
#include <map>

namespace {

struct SheetState {
  QPointer<QWidget> sheet;
  SheetDidEnd didEnd;
  void* contextInfo = nullptr;
};

std::map<QWidget*, SheetState>& sheetsUp() {
  static std::map<QWidget*, SheetState> sheets;
  return sheets;
}

QPointer<QWidget>& chosenMainWindow() {
  static QPointer<QWidget> window;
  return window;
}

// Forgets sheets that were destroyed, or closed by the user without being ended (the user's
// close stands for nothing the program asked; a later begin starts afresh).
void forgetGoneSheets() {
  std::erase_if(sheetsUp(), [](const auto& entry) {
    return !entry.second.sheet || !entry.second.sheet->isVisible();
  });
}

}  // namespace

QWidget* NSApplicationMainWindow() {
  if (QWidget* window = chosenMainWindow().data()) return window;
  if (QWidget* active = QApplication::activeWindow()) return active->window();
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && !widget->isMinimized() && widget->windowType() == Qt::Window) {
      return widget;
    }
  }
  return nullptr;
}

void NSApplicationSetMainWindow(QWidget* window) { chosenMainWindow() = window; }

void NSApplicationBeginSheet(QWidget* sheet, QWidget* window, SheetDidEnd didEnd,
                             void* contextInfo) {
  if (!sheet) return;
  forgetGoneSheets();
  if (sheetsUp().count(sheet)) return;
  if (window && sheet->parentWidget() == nullptr) {
    sheet->setParent(window, sheet->windowFlags() | Qt::Sheet);
  }
  sheet->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
  sheetsUp()[sheet] = SheetState{sheet, std::move(didEnd), contextInfo};
  sheet->show();
  sheet->raise();
  sheet->activateWindow();
}

void NSApplicationEndSheet(QWidget* sheet, std::int64_t returnCode) {
  auto it = sheetsUp().find(sheet);
  if (it == sheetsUp().end()) return;
  SheetState state = std::move(it->second);
  sheetsUp().erase(it);
  if (state.didEnd && state.sheet) state.didEnd(state.sheet.data(), returnCode, state.contextInfo);
}

bool NSApplicationSheetIsUp(QWidget* sheet) {
  forgetGoneSheets();
  return sheetsUp().count(sheet) != 0;
}

void NSWindowOrderOut(QWidget* window) {
  if (window) window->hide();
}
