// SPDX-License-Identifier: GPL-3.0-or-later
// A small desktop for Quillbell's tests: an application "Editor" with a window and a focused
// text area whose reads each test sets, a popup holding the alert sound, recorded playback,
// notifications and speech, and a fresh settings file per test.
#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <filesystem>
#include <memory>
#include <optional>

#include "QuillbellDetectorInspection.h"
#include "accessibility/memory/memory_desktop.h"
#include "appkit/event.h"
#include "appkit/recording_sound_output.h"
#include "appkit/screen.h"
#include "desktop/desktop_services.h"
#include "foundation/paths.h"
#include "foundation/search_paths.h"
#include "foundation/user_defaults.h"
#include "testing/recording_opener.h"

// Keeps what it is asked to show or say.
class RecordingAnnouncements final : public DesktopNotifier, public SpeechSynthesizer {
 public:
  // The defaulted comparison lets a test compare a recorded notification, or the whole list, in
  // one expectation.
  struct Notification {
    std::u16string summary;
    std::u16string body;
    bool operator==(const Notification&) const = default;
  };
  void notify(const std::u16string& summary, const std::u16string& body) override {
    notifications.push_back({summary, body});
  }
  void startSpeaking(const std::u16string& text) override { sentences.push_back(text); }
  std::vector<Notification> notifications;
  std::vector<std::u16string> sentences;
};

class DesktopFixture : public ::testing::Test {
 protected:
  using Id = MemoryDesktop::Id;
  // Used both as the only screen reported to the services and as the height by which clickAt flips
  // y, so the two cannot drift apart.
  static constexpr CGRect kScreen{{0, 0}, {1440, 900}};

  void SetUp() override {
    desktop = MemoryDesktop::create();
    output = std::make_shared<RecordingSoundOutput>();
    announcements = std::make_shared<RecordingAnnouncements>();
    opener = std::make_shared<testing_support::RecordingDesktopOpener>();
    services.emplace(DesktopServices{.accessibility = desktop,
                                     .screens = [] { return std::vector<CGRect>{kScreen}; },
                                     .sound = output,
                                     .notifications = announcements,
                                     .speech = announcements,
                                     .opener = opener});
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string domain =
        std::string("quillbell-test-") + info->test_suite_name() + "-" + info->name();
    for (char& c : domain) {
      if (c == '/') c = '_';
    }
    std::filesystem::remove(paths::configHome() / (domain + ".plist"));
    NSUserDefaults::setStandardDomain(domain);
    popup = std::make_unique<QComboBox>();
    popup->addItem(QStringLiteral("Bell"));
    popup->addItem(QStringLiteral("No Such Sound"));
    delegate = std::make_shared<QuillbellAppDelegate>();
    delegate->setSoundPopup(popup.get());
    app = desktop->addApplication(u"Editor", 4242);
    window = desktop->addElement(app, u"AXWindow");
    area = desktop->addElement(window, u"AXTextArea");
    desktop->setFocusedElement(area);
  }

  void TearDown() override {
    // Ends the sounds still playing while the services are installed; the next line takes them
    // away.
    output->finishAll();
    services.reset();
  }

  // What the focused text area's reads give; none makes that read fail.
  void reads(std::optional<std::u16string> text, std::optional<CFRange> range, Id element = 0) {
    // Id 0 stands for "not given" and selects the focused text area.
    Id target = element ? element : area;
    if (text) {
      desktop->setAttribute(target, kAXValueAttribute, cf::string(*text));
    } else {
      desktop->removeAttribute(target, kAXValueAttribute);
    }
    if (range) {
      desktop->setAttribute(target, kAXSelectedTextRangeAttribute,
                            AXValueCreate(kAXValueCFRangeType, &*range));
    } else {
      desktop->removeAttribute(target, kAXSelectedTextRangeAttribute);
    }
  }

  // A key press; true when it sounded the alert.
  bool press(const std::u16string& characters) {
    std::size_t before = output->played().size();
    global_events::dispatch(NSEvent::keyDown(characters));
    return output->played().size() > before;
  }

  // Gives an element a frame (top-left-origin coordinates) so that a click can hit it.
  void place(Id element, CGRect frame) {
    desktop->setAttribute(element, kAXPositionAttribute,
                          AXValueCreate(kAXValueCGPointType, &frame.origin));
    desktop->setAttribute(element, kAXSizeAttribute,
                          AXValueCreate(kAXValueCGSizeType, &frame.size));
  }

  // A left click at a top-left-origin pixel.
  void clickAt(CGPoint pixel) {
    global_events::dispatch(NSEvent::mouseDown({pixel.x, kScreen.size.height - 1 - pixel.y}));
  }

  void launch() { delegate->applicationDidFinishLaunching(NSNotification{}); }

  void setIgnored(CFTypeRef list) {
    NSUserDefaults::standardUserDefaults().setValueForKey(std::move(list),
                                                          kQuillbellBlacklistedAppsKey);
  }

  // No recorded text gives nullopt, which a test can tell apart from a recorded empty text.
  std::optional<std::u16string> recordedText() const {
    auto state = QuillbellDetectorInspection::of(*delegate);
    if (!state.previousTextValue) return std::nullopt;
    return state.previousTextValue->value();
  }
  std::pair<std::uint64_t, std::uint64_t> recordedRange() const {
    auto r = QuillbellDetectorInspection::of(*delegate).previousSelectedRange;
    return {r.location, r.length};
  }
  // Turns the detector's element handle into an id, so that a test can compare it with area or
  // window directly.
  Id currentElement() const {
    return desktop->idOf(QuillbellDetectorInspection::of(*delegate).currentElement);
  }

  std::shared_ptr<MemoryDesktop> desktop;
  std::shared_ptr<RecordingSoundOutput> output;
  std::shared_ptr<RecordingAnnouncements> announcements;
  std::shared_ptr<testing_support::RecordingDesktopOpener> opener;
  // Optional so that the services are installed and removed at fixed points in SetUp and TearDown,
  // not whenever the fixture object is created or destroyed.
  std::optional<ScopedDesktopServices> services;
  // Declared before the delegate, which is given a plain pointer to it: members are destroyed in
  // reverse order, so the fixture lets go of the delegate first.
  std::unique_ptr<QComboBox> popup;
  std::shared_ptr<QuillbellAppDelegate> delegate;
  Id app = 0, window = 0, area = 0;
};
