// SPDX-License-Identifier: GPL-3.0-or-later
// Speech Dispatcher (libspeechd) as the desktop's speech synthesizer. Every request to it waits
// for its answer, and connecting may start the server, so they are made on a thread of this
// synthesizer's own; while one is made, only the newest sentence waits. Each sentence cancels
// what this program was still saying, and is sent as plain text (the server's SSML mode off), so
// that markup in it is said or skipped, never obeyed. No server: nothing is said and one line is
// logged, until a sentence gets through again.
#pragma once

#include <memory>
#include <string>

#include "desktop/speech.h"

// `clientName` names the program to the server. The user's server at its usual address (which
// SPEECHD_ADDRESS overrides), started when it is not running; or the server listening on the
// Unix socket `socketPath`, not started.
std::shared_ptr<SpeechSynthesizer> makeSpeechDispatcherSynthesizer(std::string clientName,
                                                                   std::string socketPath = {});
