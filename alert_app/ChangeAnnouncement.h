// SPDX-License-Identifier: GPL-3.0-or-later
// What goes with an alert besides its sound: a desktop notification naming the change, and, when
// the user wants it, the same said aloud; each as the settings window's boxes say.
#pragma once

#include "TextChangeCheck.h"
#include "foundation/cftypes.h"

// User defaults, booleans; a missing or other value counts as the default.
inline constexpr char16_t kQuillbellShowWhatChangedKey[] = u"showWhatChanged";    // default on
inline constexpr char16_t kQuillbellSpeakWhatChangedKey[] = u"speakWhatChanged";  // default off

bool quillbellShowsWhatChanged();
bool quillbellSpeaksWhatChanged();

// Names the change that has just sounded the alert, from the texts and the recorded selection that
// the comparison was made on and the title of the application (absent when unknown). Returns at
// once: the work is done from the event loop, after the key press has been handled, and takes
// only shared references to the texts.
void announceChange(CFStringRef recorded, CFStringRef current, RecordedRange range,
                    CFStringRef applicationTitle);
