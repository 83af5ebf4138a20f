// SPDX-License-Identifier: GPL-3.0-or-later
// Interface files: Qt Designer .ui files loaded at run time, which also name the objects to make
// from the class registry, and connect outlets, actions and table data sources to them.
//
// On top of what QUiLoader reads, a file may hold one <objects> element as a child of <ui>:
//
//   <objects>
//     <object class="QuillbellAppDelegate" name="delegate"/>
//   </objects>
//
// Each <object> is made from the registered class of that name. Then:
// - Outlets. Every outlet that the owner's class or an object's class declares is connected to
//   the widget, Qt object or object of the file that has the outlet's name. The owner is the
//   object the file is loaded for (the application for the main interface file); it is not one
//   of the file's objects.
// - Actions. A widget or QAction with the string property "action" sends that selector to its
//   target when it is used: a button when clicked, a popup or list box when the user picks an
//   item, a QAction when triggered, a line edit when Return is pressed, a slider or spin box
//   when its value changes. The target is the object named by the string property "target", or
//   else the first object of the file (the owner when the file has none). The name "NSApp"
//   stands for the application.
// - Data sources. A QTableView with the string property "dataSource" gets the named object as
//   its data source; its columns come from the string-list property "columnIdentifiers", their
//   header titles from "columnTitles".
// - Visibility. The top-level widget shows at launch unless its boolean property
//   "visibleAtLaunch" is false.
// - Restoration. The main interface file's top-level widget keeps its frame and visibility across
//   launches (window_restoration.h) unless its boolean property "restorable" is false.
// - Keyboard and names. Tab leaves tables and lists for the next control (the arrow keys move
//   inside them), and a text field that no label names (a label's "buddy") and that has no
//   "accessibleName" is named by its placeholder text. Top-level widgets are windows to the
//   accessibility service (window_accessibility.h).
// - Platform controls. The class "SoundPopUpButton" (sound_popup.h; declare it in the file as a
//   custom widget extending QComboBox) is a popup listing the titles of the system sounds.
//
// Every problem is reported: an unreadable or malformed file, a file nested deeper than
// interface_file::kMaxElementDepth (refused before Qt reads it), an unknown class (of an object or
// a widget), a missing outlet, an outlet of the wrong class, an unknown action or target, a
// control that cannot send actions, a data source that is not one, and Qt's own warnings while
// it builds the widgets.
#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "appkit/class_registry.h"

struct InterfaceContents {
  // The file's top-level widget; absent when the file could not be read.
  std::unique_ptr<QWidget> topLevelWidget;
  // The file's objects, in file order, with their names.
  std::vector<std::pair<std::string, ObjectRef>> objects;
  std::vector<std::string> problems;

  ObjectRef objectNamed(std::string_view name) const;
};

// Loads an interface file for an owner (absent for none). What can be built is built even when
// there are problems.
InterfaceContents loadInterfaceFile(const std::string& path, const ObjectRef& owner,
                                    const ClassRegistry& registry = ClassRegistry::shared());

// Shows the top-level widget of the contents unless the file marks it hidden at launch.
void NSShowWindowsVisibleAtLaunch(const InterfaceContents& contents);
