// SPDX-License-Identifier: GPL-3.0-or-later
// The notification and the speech that name what an alert is about.
#include "ChangeAnnouncement.h"

#include <QCoreApplication>

#include "ChangedWords.h"
#include "desktop/notifications.h"
#include "desktop/speech.h"
#include "foundation/desktop_entries.h"
#include "foundation/user_defaults.h"
#include "foundation/ustring.h"

namespace {

bool storedBoolean(const std::u16string& key, bool fallback) {
  // The cast gives null for a missing value and for one of another type alike, so both end in the
  // fallback.
  auto value = cf::as<CFBoolean>(NSUserDefaults::standardUserDefaults().objectForKey(key));
  return value ? value->value() : fallback;
}

// An installed application's title is its desktop file ID; the user knows it by its entry's name.
std::u16string applicationName(const std::u16string& title) {
  if (auto entry = desktop_entries::installedApplicationWithId(ustr::toUtf8(title))) {
    if (!entry->name.empty()) return entry->name;
  }
  return title;
}

}  // namespace

bool quillbellShowsWhatChanged() { return storedBoolean(kQuillbellShowWhatChangedKey, true); }
bool quillbellSpeaksWhatChanged() { return storedBoolean(kQuillbellSpeakWhatChangedKey, false); }

void announceChange(CFStringRef recorded, CFStringRef current, RecordedRange range,
                    CFStringRef applicationTitle) {
  auto* app = QCoreApplication::instance();
  // The queued call needs the application object as its context, and it dereferences the recorded
  // text unchecked.
  if (!app || !recorded) return;
  // Queued even on the same thread, so the captures must own their references: the key handler
  // replaces its recorded text right after this returns.
  QMetaObject::invokeMethod(
      app,
      [recorded = std::move(recorded), current = std::move(current), range,
       title = std::move(applicationTitle)] {
        const bool show = quillbellShowsWhatChanged();
        const bool speak = quillbellSpeaksWhatChanged();
        if (!show && !speak) return;
        // A view into the captured text; a null pointer, not an empty view, tells changedWords
        // that there was no current text.
        std::u16string_view now;
        if (current) now = current->value();
        std::optional<ChangedWords> change =
            changedWords(current ? &now : nullptr, recorded->value(), range);
        if (show) {
          if (auto notifier = DesktopNotifier::shared()) {
            // An absent change still notifies, in general words; an entry named "Text Editor"
            // gives the body "in Text Editor".
            notifier->notify(changeSummary(change),
                             title ? u"in " + applicationName(title->value()) : u"");
          }
        }
        if (speak) {
          if (auto synthesizer = SpeechSynthesizer::shared()) {
            synthesizer->startSpeaking(changeUtterance(change));
          }
        }
      },
      Qt::QueuedConnection);
}
