// SPDX-License-Identifier: GPL-3.0-or-later
// Sheets: a window shown over the program's main window, taking that window's input until it
// ends. Beginning a sheet returns at once; ending it runs the end operation given when it began,
// which usually takes the sheet off the screen.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>

// The window that carries the program's sheets and panels: the one set by the program (the
// settings host's window), else the active window, else the first visible top-level window;
// null when there is none.
QWidget* NSApplicationMainWindow();
// Null gives the choice back to the active window.
void NSApplicationSetMainWindow(QWidget* window);

using SheetDidEnd = std::function<void(QWidget* sheet, std::int64_t returnCode, void* contextInfo)>;

// Shows the sheet window-modal over the window (application modal without one) and returns.
// A sheet that is already up on a window is left as it is and its first end operation kept.
void NSApplicationBeginSheet(QWidget* sheet, QWidget* window, SheetDidEnd didEnd,
                             void* contextInfo = nullptr);
// Ends a sheet that was begun: its end operation runs with the code. The sheet stays on screen
// unless that operation takes it off. A sheet that is not up changes nothing.
void NSApplicationEndSheet(QWidget* sheet, std::int64_t returnCode = 0);
// Whether the sheet has begun and not yet ended.
bool NSApplicationSheetIsUp(QWidget* sheet);

// Takes a window off the screen (it stays in memory and can be shown again).
void NSWindowOrderOut(QWidget* window);
