// SPDX-License-Identifier: GPL-3.0-or-later
// Quillbell's application delegate: the accessibility gate at launch, the two global monitors,
// and the autocorrection detector that sounds the alert when the text before the caret changed
// behind the user's back; and, behind the settings window, the reopen handler, the sound preview,
// the ignored-applications list with its table, the donation page and starting at login.
#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>

#include "TextChangeCheck.h"
#include "accessibility/ax.h"
#include "appkit/application.h"
#include "appkit/event.h"
#include "appkit/table_view.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QTableView;
class QTextEdit;
class QWidget;

// The user default holding the ignored-applications list: an array of application-bundle paths.
inline constexpr char16_t kQuillbellBlacklistedAppsKey[] = u"blacklistedApps";

class QuillbellAppDelegate : public NSApplicationDelegate,
                             public NSTableViewDataSource,
                             public std::enable_shared_from_this<QuillbellAppDelegate> {
 public:
  void applicationDidFinishLaunching(const NSNotification& notification) override;
  // Brings the settings window to the front, visible or not, and answers true.
  bool applicationShouldHandleReopenHasVisibleWindows(NSApplication& app, bool flag) override;

  // Actions of the settings window; the sender is not consulted.
  // Plays the popup's sound by the alert-sound rule; stores nothing.
  void soundSelected(QObject* sender);
  // Asks for an application in an open panel on the window and appends its path to the list.
  void addAppToBlacklist(QObject* sender);
  // Removes the entry at the table's selected row.
  void removeAppFromBlacklist(QObject* sender);
  // Opens the donation page in the user's browser.
  void donate(QObject* sender);
  // Writes or removes the user's autostart entry for Quillbell as the box now says; when that
  // fails, the box goes back and an alert says why.
  void toggleStartAtLogin(QObject* sender);
  // Sets the box from the autostart entry as it is now (the user may have removed it by hand).
  void showStartAtLoginState();
  // Store the state of the "Show what changed" and "Speak what changed" boxes.
  void toggleShowWhatChanged(QObject* sender);
  void toggleSpeakWhatChanged(QObject* sender);

  // The table of ignored applications, read from the stored list at every call.
  std::int64_t numberOfRowsInTableView(QTableView* tableView) override;
  // A column whose identifier's integer value is 0 shows the application's icon, any other its
  // bundle's file name.
  CFTypeRef tableViewObjectValueForTableColumnRow(QTableView* tableView,
                                                  const NSTableColumn& column,
                                                  std::int64_t row) override;

  // The donation page for a recipient account and a label, both percent-encoded.
  static std::string donationAddress(const std::u16string& recipient, const std::u16string& label);

  // Monitor handlers, for events that go to other applications. docs/keydown-handler.md walks
  // through the key-down handler's steps.
  void mouseDown(const NSEvent& event);
  void keyDown(const NSEvent& event);
  // Their decisions, once the application has taken in the input (AXAfterKeyPress).
  void mouseDownTakenIn(CGPoint location);
  void keyDownTakenIn(const std::u16string& characters);
  // The focused application changed the text read at the last key press, before its caret,
  // after that key and with no input since (AXWhenTextChangesLate).
  void lateChangeTakenIn();

  // The alert-sound rule: plays "<system sounds>/<popup title>.aiff", a new sound each time.
  void playAlertSound();

  // Key classes: a recording key has neither an alphanumeric nor a white-space or line-break
  // character at either end of its characters; every other key is a checking key.
  static bool isRecordingKey(const std::u16string& characters);
  // Whether an application title is named by an entry of the stored ignored-applications list.
  static bool isIgnoredApplication(const CFStringRef& title);

  // Outlet properties, connected when the interface file loads.
  QWidget* window() const;
  void setWindow(QWidget* window);
  QTextEdit* textView() const;
  void setTextView(QTextEdit* textView);
  QComboBox* getSoundPopup() const;
  void setSoundPopup(QComboBox* popup);
  QTableView* getBlacklistTableView() const;
  void setBlacklistTableView(QTableView* table);
  QCheckBox* getStartAtLoginCheckBox() const;
  void setStartAtLoginCheckBox(QCheckBox* box);
  // The two boxes show the stored settings from the moment they are connected.
  QCheckBox* getShowWhatChangedBox() const;
  void setShowWhatChangedBox(QCheckBox* box);
  QCheckBox* getSpeakWhatChangedBox() const;
  void setSpeakWhatChangedBox(QCheckBox* box);
  // Shown at the top of the window, once, when nothing typed in other applications can be heard.
  QLabel* getInputProblemLabel() const;
  void setInputProblemLabel(QLabel* label);

 private:
  // Reads the detector's fields for the tests, the simulator's log and the benchmarks.
  friend struct QuillbellDetectorInspection;

  // The detector's steps for a key press that produced `characters`, or for a late change
  // (no characters); only a checking pass compares.
  void runDetector(const std::u16string& characters, bool checking);

  QPointer<QWidget> _window;
  QPointer<QTextEdit> _textView;
  AXUIElementRef currentElement;
  CFStringRef previousTextValue;
  RecordedRange previousSelectedRange;
  QPointer<QComboBox> soundPopup;
  QPointer<QTableView> blacklistTableView;
  QPointer<QCheckBox> startAtLoginCheckBox;
  QPointer<QCheckBox> showWhatChangedBox;
  QPointer<QCheckBox> speakWhatChangedBox;
  QPointer<QLabel> inputProblemLabel;
};
