// SPDX-License-Identifier: GPL-3.0-or-later
// What goes with an alert besides its sound: one notification naming the change and the
// application, made after the key press has been handled; speech only when asked for; nothing
// for a key that sounds nothing or an application that is ignored.
#include <QCoreApplication>
#include <filesystem>
#include <fstream>

#include "ChangeAnnouncement.h"
#include "detector_fixture.h"
#include "foundation/desktop_entries.h"

namespace {

using Notification = RecordingAnnouncements::Notification;

class Announcement : public DesktopFixture {
 protected:
  void SetUp() override {
    DesktopFixture::SetUp();
    launch();
    reads(u"I saw teh", CFRange{9, 0});
    press(u"h");
  }
  // The correction at the space bar; true when it sounded the alert.
  bool correct() {
    // The cursor moves from 9 to 10 for the typed space, while the three characters before the old
    // cursor change from "teh" to "the".
    reads(u"I saw the ", CFRange{10, 0});
    return press(u" ");
  }
  void settle() { QCoreApplication::processEvents(); }
  void store(const char16_t* key, bool value) {
    NSUserDefaults::standardUserDefaults().setValueForKey(cf::boolean(value), key);
  }
};

TEST_F(Announcement, AnAlertShowsOneNotificationOnceTheKeyPressIsHandled) {
  ASSERT_TRUE(correct());
  EXPECT_TRUE(announcements->notifications.empty()) << "made on the key path";
  settle();
  EXPECT_EQ(announcements->notifications,
            (std::vector<Notification>{{u"\u201Cteh\u201D \u2192 \u201Cthe\u201D", u"in Editor"}}));
  EXPECT_TRUE(announcements->sentences.empty()) << "speech is off unless turned on";
}

TEST_F(Announcement, AnInstalledApplicationIsNamedAsItsEntryNamesIt) {
  const auto applications = std::filesystem::path(desktop_entries::applicationFolders().front());
  std::filesystem::create_directories(applications / "wine/Programs");
  for (auto [file, name] : {std::pair{"org.example.Editor.desktop", "Example Editor"},
                            std::pair{"wine/Programs/Notepad.desktop", "Example Notepad"}}) {
    std::ofstream(applications / file)
        << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=sh\n";
  }
  const std::vector<std::pair<std::u16string, std::u16string>> cases{
      {u"org.example.Editor", u"in Example Editor"},
      {u"wine-Programs-Notepad", u"in Example Notepad"},
      {u"org.example.Gone", u"in org.example.Gone"},
  };
  for (const auto& [title, shown] : cases) {
    announcements->notifications.clear();
    desktop->setAttribute(app, u"AXTitle", cf::string(title));
    reads(u"I saw teh", CFRange{9, 0});
    ASSERT_FALSE(press(u"\u007f"));
    ASSERT_TRUE(correct());
    settle();
    ASSERT_EQ(announcements->notifications.size(), 1u);
    EXPECT_EQ(announcements->notifications[0].body, shown);
  }
}

// The first press adds a space and corrects nothing. At the second the text does change from "teh"
// to "the", but the key is a full stop, which sounds no alert.
TEST_F(Announcement, KeysThatSoundNothingShowNothing) {
  reads(u"I saw teh ", CFRange{10, 0});
  ASSERT_FALSE(press(u" "));
  reads(u"I saw the ", CFRange{10, 0});
  ASSERT_FALSE(press(u"."));
  settle();
  EXPECT_TRUE(announcements->notifications.empty());
}

TEST_F(Announcement, TheTwoSettingsChooseWhatIsShownAndSaid) {
  struct Case {
    const char* what;
    std::optional<bool> show;
    std::optional<bool> speak;
    bool shown;
    bool said;
  };
  // An empty optional stands for a setting the user never made. The rows show the defaults this
  // way: the second expects a notification with showing unset, and the first expects no speech
  // with speaking unset.
  const std::vector<Case> cases{
      {"showing turned off", false, std::nullopt, false, false},
      {"speaking turned on", std::nullopt, true, true, true},
      {"speaking alone", false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    announcements->notifications.clear();
    announcements->sentences.clear();
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    // The null value clears what the previous round stored. Without it the false from the first
    // row would still hide the notification in the second.
    defaults.setValueForKey(c.show ? cf::boolean(*c.show) : nullptr, kQuillbellShowWhatChangedKey);
    defaults.setValueForKey(c.speak ? cf::boolean(*c.speak) : nullptr,
                            kQuillbellSpeakWhatChangedKey);
    // A recording key sets the slip up again, sounding nothing.
    reads(u"I saw teh", CFRange{9, 0});
    ASSERT_FALSE(press(u"\u007f"));
    ASSERT_TRUE(correct());
    settle();
    EXPECT_EQ(announcements->notifications.size(), c.shown ? 1u : 0u);
    EXPECT_EQ(announcements->sentences, c.said
                                            ? std::vector<std::u16string>{u"teh, corrected to the"}
                                            : std::vector<std::u16string>{});
  }
}

TEST_F(Announcement, AnIgnoredApplicationShowsNothing) {
  // The list is set after the launch and after the slip was recorded, so the test also requires
  // that it takes effect without a restart.
  setIgnored(cf::stringArray({u"/Applications/Editor.app"}));
  EXPECT_FALSE(correct());
  settle();
  EXPECT_TRUE(announcements->notifications.empty());
}

TEST_F(Announcement, AnUnreadableTextIsSaidToHaveChanged) {
  // Only the selection can be read here, and it still moves from 9 to 10. The alert sounds all the
  // same, but there are no words to name.
  reads(std::nullopt, CFRange{10, 0});
  ASSERT_TRUE(press(u" "));
  settle();
  EXPECT_EQ(announcements->notifications,
            (std::vector<Notification>{{u"The text before the cursor changed", u"in Editor"}}));
}

}  // namespace
