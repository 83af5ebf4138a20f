// Quillbell's application delegate: the accessibility gate at launch, the two global monitors,
// and the autocorrection detector that sounds the alert when the text before the caret changed
// behind the user's back.
#pragma once

#include <QComboBox>
#include <QPointer>
#include <QTableView>
#include <QTextEdit>
#include <QWidget>
#include <memory>

#include "TextChangeCheck.h"
#include "accessibility/ax.h"
#include "appkit/application.h"
#include "appkit/event.h"

class QuillbellAppDelegate : public NSApplicationDelegate,
                             public std::enable_shared_from_this<QuillbellAppDelegate> {
 public:
  void applicationDidFinishLaunching(const NSNotification& notification) override;

  // Monitor handlers, for events that go to other applications.
  void mouseDown(const NSEvent& event);
  void keyDown(const NSEvent& event);

  // The alert-sound rule: plays "<system sounds>/<popup title>.aiff", a new sound each time.
  void playAlertSound();

  // Key classes: a recording key has neither an alphanumeric nor a white-space or line-break
  // character at either end of its characters; every other key is a checking key.
  static bool isRecordingKey(const std::u16string& characters);
  // Whether an application title is named by an entry of the stored ignored-applications list.
  static bool isIgnoredApplication(const CFStringRef& title);

  // Outlet properties, connected when the interface file loads.
  QWidget* window() const { return _window; }
  void setWindow(QWidget* window) { _window = window; }
  QTextEdit* textView() const { return _textView; }
  void setTextView(QTextEdit* textView) { _textView = textView; }
  QComboBox* getSoundPopup() const { return soundPopup; }
  void setSoundPopup(QComboBox* popup) { soundPopup = popup; }
  QTableView* getBlacklistTableView() const { return blacklistTableView; }
  void setBlacklistTableView(QTableView* table) { blacklistTableView = table; }

  // The detector state, for inspection.
  struct DetectorState {
    AXUIElementRef currentElement;
    CFStringRef previousTextValue;
    RecordedRange previousSelectedRange;
  };
  DetectorState detectorState() const {
    return {currentElement, previousTextValue, previousSelectedRange};
  }

 private:
  QPointer<QWidget> _window;
  QPointer<QTextEdit> _textView;
  AXUIElementRef currentElement;
  CFStringRef previousTextValue;
  RecordedRange previousSelectedRange;
  QPointer<QComboBox> soundPopup;
  QPointer<QTableView> blacklistTableView;
};
