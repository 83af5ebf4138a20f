// SPDX-License-Identifier: GPL-3.0-or-later
// Speech output: a short sentence said by the desktop's speech service, each cutting off the one
// before. The program's set of desktop services brings the synthesizer
// (speech_dispatcher_synthesizer.h on the real desktop); with none, nothing is said.
#pragma once

#include <memory>
#include <string>

class SpeechSynthesizer {
 public:
  virtual ~SpeechSynthesizer() = default;
  // Starts saying the text, cutting off what this synthesizer was still saying, and returns at
  // once. A failure is logged, never shown.
  virtual void startSpeaking(const std::u16string& text) = 0;

  // The program's synthesizer, absent when it has none. Main thread only.
  static std::shared_ptr<SpeechSynthesizer> shared();
  static void setShared(std::shared_ptr<SpeechSynthesizer> synthesizer);
};
