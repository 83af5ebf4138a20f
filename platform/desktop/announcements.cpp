// SPDX-License-Identifier: GPL-3.0-or-later
// The program's notifier and synthesizer, as its set of desktop services installed them.
#include "desktop/notifications.h"
#include "desktop/speech.h"

namespace {

std::shared_ptr<DesktopNotifier>& notifier() {
  static std::shared_ptr<DesktopNotifier> installed;
  return installed;
}

std::shared_ptr<SpeechSynthesizer>& synthesizer() {
  static std::shared_ptr<SpeechSynthesizer> installed;
  return installed;
}

}  // namespace

std::shared_ptr<DesktopNotifier> DesktopNotifier::shared() { return notifier(); }
void DesktopNotifier::setShared(std::shared_ptr<DesktopNotifier> value) {
  notifier() = std::move(value);
}

std::shared_ptr<SpeechSynthesizer> SpeechSynthesizer::shared() { return synthesizer(); }
void SpeechSynthesizer::setShared(std::shared_ptr<SpeechSynthesizer> value) {
  synthesizer() = std::move(value);
}
