// SPDX-License-Identifier: GPL-3.0-or-later
// The detector's recorded state, read from outside the delegate: what the tests assert, what the
// simulator logs after each step and what the benchmarks check they measured. Quillbell itself
// never reads it this way, and nothing here can change it.
#pragma once

#include "QuillbellAppDelegate.h"

struct QuillbellDetectorInspection {
  struct State {
    AXUIElementRef currentElement;
    CFStringRef previousTextValue;
    RecordedRange previousSelectedRange;
  };
  static State of(const QuillbellAppDelegate& delegate) {
    return {delegate.currentElement, delegate.previousTextValue, delegate.previousSelectedRange};
  }
};
