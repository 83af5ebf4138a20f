// SPDX-License-Identifier: GPL-3.0-or-later
// Launch, the monitor handlers and the autocorrection detector.
#include "QuillbellAppDelegate.h"

#include <QComboBox>
#include <QLabel>

#include "ChangeAnnouncement.h"
#include "UIElementUtilities.h"
#include "appkit/alert.h"
#include "appkit/qt_text.h"
#include "appkit/sound.h"
#include "appkit/workspace.h"
#include "foundation/desktop_entries.h"
#include "foundation/search_paths.h"
#include "foundation/user_defaults.h"
#include "foundation/ustring.h"

void QuillbellAppDelegate::applicationDidFinishLaunching(const NSNotification& /*notification*/) {
  if (!AXAPIEnabled()) {
    NSAlert alert;
    alert.setAlertStyle(NSWarningAlertStyle);
    alert.setMessageText(u"Quillbell requires that the Accessibility API be enabled.");
    alert.setInformativeText(
        u"Would you like to launch System Preferences so that you can turn on \"Enable access "
        u"for assistive devices\"?");
    alert.addButtonWithTitle(u"Open System Preferences");
    alert.addButtonWithTitle(u"Quit Quillbell");
    NSModalResponse response = alert.runModal();
    if (response == NSAlertSecondButtonReturn) {
      NSApp().terminate(this);
      return;
    }
    if (response == NSAlertFirstButtonReturn) {
      auto folders =
          NSSearchPathForDirectoriesInDomains(NSPreferencePanesDirectory, NSSystemDomainMask, true);
      if (folders.size() == 1) {
        std::u16string pane =
            ustr::stringByAppendingPathComponent(folders.front(), u"UniversalAccessPref.prefPane");
        NSWorkspace::sharedWorkspace().openURL(CFURL::fileURLWithPath(ustr::toUtf8(pane)));
      }
    }
  }
  // Asking for the focused element now connects to the accessibility service and finds what has
  // the focus, so that the service follows focus changes from here on and the first key is read
  // like every other; the record stays empty, as nothing has been typed yet.
  {
    CFTypeRef focused;
    AXUIElementCopyAttributeValue(AXUIElementCreateSystemWide(), kAXFocusedUIElementAttribute,
                                  &focused);
  }
  auto self = shared_from_this();
  NSEvent::addGlobalMonitorForEventsMatchingMask(
      NSLeftMouseDownMask, [self](const NSEvent& event) { self->mouseDown(event); });
  NSEvent::addGlobalMonitorForEventsMatchingMask(
      NSKeyDownMask, [self](const NSEvent& event) { self->keyDown(event); });
  AXWhenTextChangesLate([weak = weak_from_this()] {
    if (auto delegate = weak.lock()) delegate->lateChangeTakenIn();
  });
  // The log has the reason already; the window tells the user, who would otherwise wait for
  // alerts that cannot come.
  const std::string& unheard = global_events::unavailableReason();
  if (!unheard.empty() && inputProblemLabel) {
    inputProblemLabel->setText(
        QString::fromStdString("Quillbell cannot hear what you type on this desktop: " + unheard +
                               ". It will play no alerts until that changes."));
    inputProblemLabel->setVisible(true);
  }
}

// Both handlers take their decisions once the application has taken in the input: the
// accessibility service runs them in the order the input came, after every key press before.
// A delegate that nothing owns (made on the stack by a test) must outlive the input it hears.
void QuillbellAppDelegate::mouseDown(const NSEvent& event) {
  CGPoint location = event.locationInWindow();
  std::weak_ptr<QuillbellAppDelegate> self = weak_from_this();
  AXAfterPendingInput([this, self, owned = !self.expired(), location] {
    if (!owned || !self.expired()) mouseDownTakenIn(location);
  });
}

void QuillbellAppDelegate::keyDown(const NSEvent& event) {
  std::weak_ptr<QuillbellAppDelegate> self = weak_from_this();
  AXAfterKeyPress(event.characters(),
                  [this, self, owned = !self.expired(), characters = event.characters()] {
                    if (!owned || !self.expired()) keyDownTakenIn(characters);
                  });
}

void QuillbellAppDelegate::mouseDownTakenIn(CGPoint location) {
  currentElement = UIElementUtilities::uiElementAtPoint(location);
  auto role = cf::as<CFString>(
      UIElementUtilities::valueOfAttributeOfUIElement(kAXRoleAttribute, currentElement));
  if (role && role->value() == kAXTextAreaRole) {
    previousSelectedRange = RecordedRange{0, 0};
    previousTextValue = nullptr;
  }
}

void QuillbellAppDelegate::keyDownTakenIn(const std::u16string& characters) {
  runDetector(characters, !isRecordingKey(characters));
}

// The change came after the last key's reads, before its caret: judged now as the next checking key
// would judge it, so that a correction the application made late sounds when it is made (the
// next key may be long in coming, or never come).
void QuillbellAppDelegate::lateChangeTakenIn() { runDetector(u"", true); }

void QuillbellAppDelegate::runDetector(const std::u16string& characters, bool checking) {
  // The numbered steps are those of docs/keydown-handler.md, which explains what each is for.
  // 1. The focused element, absent when it cannot be read.
  CFTypeRef focusedValue;
  {
    AXUIElementRef systemWide = AXUIElementCreateSystemWide();
    AXUIElementCopyAttributeValue(systemWide, kAXFocusedUIElementAttribute, &focusedValue);
  }
  AXUIElementRef focused = cf::as<AXUIElement>(focusedValue);

  // 2. and 3. Ignored applications change nothing at all.
  CFStringRef title = UIElementUtilities::titleOfApplicationOfUIElement(focused);
  if (isIgnoredApplication(title)) return;

  // 4. Absent or not, the focused element is the one this key press is about.
  currentElement = focused;

  // 5. Only text areas are watched.
  auto role = cf::as<CFString>(
      UIElementUtilities::valueOfAttributeOfUIElement(kAXRoleAttribute, currentElement));
  if (!role || role->value() != kAXTextAreaRole) return;

  // 6. The current range. An unreadable range counts as the caret at the start, which the next
  // key press reads as "nothing recorded to compare".
  CFRange range{0, 0};
  AXValueGetValue(UIElementUtilities::valueOfAttributeOfUIElement(kAXSelectedTextRangeAttribute,
                                                                  currentElement),
                  kAXValueCFRangeType, &range);

  // 7. The current text.
  auto text = cf::as<CFString>(
      UIElementUtilities::valueOfAttributeOfUIElement(kAXValueAttribute, currentElement));

  // 8. and 9. Checking keys compare against the recorded state; typing over one's own selection
  // is no change behind one's back.
  if (checking && previousTextValue && previousSelectedRange.location != 0) {
    std::u16string_view current;
    if (text) current = text->value();
    const RecordedRange now{static_cast<std::uint64_t>(range.location),
                            static_cast<std::uint64_t>(range.length)};
    if (changedBehindUser(text ? &current : nullptr, now, previousTextValue->value(),
                          previousSelectedRange, textTypedBy(characters))) {
      playAlertSound();
      announceChange(previousTextValue, text, previousSelectedRange, title);
    }
  }

  // 10. Record for the next key press.
  previousSelectedRange = RecordedRange{static_cast<std::uint64_t>(range.location),
                                        static_cast<std::uint64_t>(range.length)};
  previousTextValue = std::move(text);
}

void QuillbellAppDelegate::playAlertSound() {
  // The popup's selected title is the only record of the chosen sound.
  if (!soundPopup || soundPopup->currentIndex() < 0) return;
  std::u16string title = fromQtText(soundPopup->currentText());
  std::u16string path = ustr::stringByAppendingPathExtension(
      ustr::stringByAppendingPathComponent(ustr::fromUtf8(platform_data::systemSoundsFolder()),
                                           title),
      u"aiff");
  if (auto sound = NSSound::initWithContentsOfFile(ustr::toUtf8(path), true)) sound->play();
}

bool QuillbellAppDelegate::isRecordingKey(const std::u16string& characters) {
  if (ustr::stringByTrimmingCharactersInSet(characters, ustr::CharacterSet::alphanumeric) !=
      characters) {
    return false;
  }
  return ustr::stringByTrimmingCharactersInSet(
             characters, ustr::CharacterSet::whitespaceAndNewline) == characters;
}

bool QuillbellAppDelegate::isIgnoredApplication(const CFStringRef& title) {
  CFArrayRef list =
      NSUserDefaults::standardUserDefaults().arrayForKey(kQuillbellBlacklistedAppsKey);
  if (!list || !title) return false;
  for (const CFTypeRef& entry : list->items()) {
    // Only strings name applications; an entry of another kind matches nothing.
    auto path = cf::as<CFString>(entry);
    if (!path) continue;
    // An installed application's title is its desktop file ID, which for an entry in a subfolder
    // of an applications folder (wine/Programs/Notepad.desktop) is more than the file's name.
    const std::string file = ustr::toUtf8(path->value());
    std::u16string name =
        desktop_entries::hasDesktopEntryName(file)
            ? ustr::fromUtf8(desktop_entries::idOfEntryPath(file))
            : ustr::stringByDeletingPathExtension(ustr::lastPathComponent(path->value()));
    if (title->value() == name) return true;
  }
  return false;
}
