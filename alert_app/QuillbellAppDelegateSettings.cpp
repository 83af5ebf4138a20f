// SPDX-License-Identifier: GPL-3.0-or-later
// The settings window's side of Quillbell's delegate: reopen, the sound preview, the
// ignored-applications list and its table, the boxes for what goes with an alert, the donation
// page, starting at login, and the delegate's entry in the class registry through which the main
// interface file makes it.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QTableView>
#include <QTextEdit>
#include <QWidget>
#include <cstdio>

#include "ChangeAnnouncement.h"
#include "QuillbellAppDelegate.h"
#include "appkit/alert.h"
#include "appkit/class_registry.h"
#include "appkit/main_bundle.h"
#include "appkit/open_panel.h"
#include "appkit/window.h"
#include "appkit/workspace.h"
#include "desktop/autostart.h"
#include "foundation/bundle.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/user_defaults.h"
#include "foundation/ustring.h"

namespace {

// Information-list keys of the donation settings, filled in when the bundle is built.
constexpr char16_t kDonationRecipientKey[] = u"QuillbellDonationRecipient";
constexpr char16_t kDonationLabelKey[] = u"QuillbellDonationLabel";

// Everything but the unreserved characters of a URL, byte by byte of the UTF-8 form.
std::string percentEncoded(const std::u16string& text) {
  std::string out;
  for (unsigned char c : ustr::toUtf8(text)) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      out += escape;
    }
  }
  return out;
}

std::u16string infoString(const std::u16string& key) {
  BundleRef bundle = NSMainBundle();
  auto value = bundle ? cf::as<CFString>(bundle->objectForInfoDictionaryKey(key)) : nullptr;
  return value ? value->value() : std::u16string();
}

// The autostart entry is named like the desktop's menu entry and icon: after the bundle.
std::string autostartIdentifier() {
  std::u16string identifier = infoString(u"CFBundleIdentifier");
  return identifier.empty() ? std::string("org.deskcraft.Quillbell") : ustr::toUtf8(identifier);
}

[[maybe_unused]] const bool registered = ClassRegistry::shared().registerClass(
    ClassBuilder<QuillbellAppDelegate>("QuillbellAppDelegate")
        .superclass("NSObject")
        .outlet("window", &QuillbellAppDelegate::setWindow)
        .outlet("textView", &QuillbellAppDelegate::setTextView)
        .outlet("soundPopup", &QuillbellAppDelegate::setSoundPopup)
        .outlet("blacklistTableView", &QuillbellAppDelegate::setBlacklistTableView)
        .outlet("startAtLoginCheckBox", &QuillbellAppDelegate::setStartAtLoginCheckBox)
        .outlet("showWhatChangedBox", &QuillbellAppDelegate::setShowWhatChangedBox)
        .outlet("speakWhatChangedBox", &QuillbellAppDelegate::setSpeakWhatChangedBox)
        .outlet("inputProblemLabel", &QuillbellAppDelegate::setInputProblemLabel)
        .action("soundSelected:", &QuillbellAppDelegate::soundSelected)
        .action("addAppToBlacklist:", &QuillbellAppDelegate::addAppToBlacklist)
        .action("removeAppFromBlacklist:", &QuillbellAppDelegate::removeAppFromBlacklist)
        .action("donate:", &QuillbellAppDelegate::donate)
        .action("toggleStartAtLogin:", &QuillbellAppDelegate::toggleStartAtLogin)
        .action("toggleShowWhatChanged:", &QuillbellAppDelegate::toggleShowWhatChanged)
        .action("toggleSpeakWhatChanged:", &QuillbellAppDelegate::toggleSpeakWhatChanged)
        .build());

}  // namespace

QWidget* QuillbellAppDelegate::window() const { return _window; }
void QuillbellAppDelegate::setWindow(QWidget* window) { _window = window; }
QTextEdit* QuillbellAppDelegate::textView() const { return _textView; }
void QuillbellAppDelegate::setTextView(QTextEdit* textView) { _textView = textView; }
QComboBox* QuillbellAppDelegate::getSoundPopup() const { return soundPopup; }
void QuillbellAppDelegate::setSoundPopup(QComboBox* popup) { soundPopup = popup; }
QTableView* QuillbellAppDelegate::getBlacklistTableView() const { return blacklistTableView; }
void QuillbellAppDelegate::setBlacklistTableView(QTableView* table) { blacklistTableView = table; }
QCheckBox* QuillbellAppDelegate::getStartAtLoginCheckBox() const { return startAtLoginCheckBox; }
void QuillbellAppDelegate::setStartAtLoginCheckBox(QCheckBox* box) {
  startAtLoginCheckBox = box;
  showStartAtLoginState();
}
QCheckBox* QuillbellAppDelegate::getShowWhatChangedBox() const { return showWhatChangedBox; }
void QuillbellAppDelegate::setShowWhatChangedBox(QCheckBox* box) {
  showWhatChangedBox = box;
  if (box) box->setChecked(quillbellShowsWhatChanged());
}
QCheckBox* QuillbellAppDelegate::getSpeakWhatChangedBox() const { return speakWhatChangedBox; }
void QuillbellAppDelegate::setSpeakWhatChangedBox(QCheckBox* box) {
  speakWhatChangedBox = box;
  if (box) box->setChecked(quillbellSpeaksWhatChanged());
}

QLabel* QuillbellAppDelegate::getInputProblemLabel() const { return inputProblemLabel; }
void QuillbellAppDelegate::setInputProblemLabel(QLabel* label) { inputProblemLabel = label; }

bool QuillbellAppDelegate::applicationShouldHandleReopenHasVisibleWindows(NSApplication& /*app*/,
                                                                          bool /*flag*/) {
  showStartAtLoginState();
  NSWindowMakeKeyAndOrderFront(_window);
  return true;
}

void QuillbellAppDelegate::soundSelected(QObject* /*sender*/) { playAlertSound(); }

void QuillbellAppDelegate::showStartAtLoginState() {
  if (!startAtLoginCheckBox) return;
  QSignalBlocker quiet(startAtLoginCheckBox);
  startAtLoginCheckBox->setChecked(autostart::isEnabled(autostartIdentifier()));
}

void QuillbellAppDelegate::toggleStartAtLogin(QObject* /*sender*/) {
  if (!startAtLoginCheckBox) return;
  bool on = startAtLoginCheckBox->isChecked();
  std::string error =
      on ? autostart::enable({.identifier = autostartIdentifier(),
                              .name = "Quillbell",
                              .comment = "Play a sound when automatic correction changes what "
                                         "you typed",
                              .icon = autostartIdentifier(),
                              .executable = paths::executablePath()})
         : autostart::disable(autostartIdentifier());
  // The box shows what the entry now is, whether or not the change went through.
  showStartAtLoginState();
  if (error.empty()) return;
  platformLog(error);
  NSAlert alert;
  alert.setAlertStyle(NSWarningAlertStyle);
  alert.setMessageText(on ? u"Quillbell could not be set to start at login."
                          : u"Quillbell could not be kept from starting at login.");
  alert.setInformativeText(ustr::fromUtf8(error));
  alert.addButtonWithTitle(u"OK");
  alert.runModal();
}

void QuillbellAppDelegate::toggleShowWhatChanged(QObject* /*sender*/) {
  if (!showWhatChangedBox) return;
  NSUserDefaults::standardUserDefaults().setValueForKey(
      cf::boolean(showWhatChangedBox->isChecked()), kQuillbellShowWhatChangedKey);
}

void QuillbellAppDelegate::toggleSpeakWhatChanged(QObject* /*sender*/) {
  if (!speakWhatChangedBox) return;
  NSUserDefaults::standardUserDefaults().setValueForKey(
      cf::boolean(speakWhatChangedBox->isChecked()), kQuillbellSpeakWhatChangedKey);
}

void QuillbellAppDelegate::addAppToBlacklist(QObject* /*sender*/) {
  NSOpenPanel* panel = NSOpenPanel::openPanel();
  panel->setAllowsMultipleSelection(false);
  panel->setAllowedFileTypes({u"app"});
  // The panel deletes itself after the handler has run; the handler keeps the delegate.
  auto self = shared_from_this();
  panel->beginSheetModalForWindow(_window, [self, panel](NSModalResponse result) {
    if (result != NSModalResponseOK) return;
    std::vector<CFURLRef> urls = panel->URLs();
    if (urls.empty()) return;
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    std::vector<CFTypeRef> list;
    if (CFArrayRef stored = defaults.arrayForKey(kQuillbellBlacklistedAppsKey))
      list = stored->items();
    list.push_back(cf::string(ustr::fromUtf8(urls.front()->path())));
    defaults.setValueForKey(cf::array(std::move(list)), kQuillbellBlacklistedAppsKey);
    NSTableView::reloadData(self->blacklistTableView);
  });
}

void QuillbellAppDelegate::removeAppFromBlacklist(QObject* /*sender*/) {
  std::int64_t row = NSTableView::selectedRow(blacklistTableView);
  if (row == -1) return;
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  CFArrayRef stored = defaults.arrayForKey(kQuillbellBlacklistedAppsKey);
  if (!stored || row < 0 || row >= stored->count()) {
    // Another program shortened the list since the table loaded: remove nothing, and let the
    // table show the list as it now is.
    NSTableView::reloadData(blacklistTableView);
    return;
  }
  std::vector<CFTypeRef> list = stored->items();
  list.erase(list.begin() + row);
  defaults.setValueForKey(cf::array(std::move(list)), kQuillbellBlacklistedAppsKey);
  NSTableView::reloadData(blacklistTableView);
}

std::int64_t QuillbellAppDelegate::numberOfRowsInTableView(QTableView* /*tableView*/) {
  CFArrayRef stored =
      NSUserDefaults::standardUserDefaults().arrayForKey(kQuillbellBlacklistedAppsKey);
  return stored ? stored->count() : 0;
}

CFTypeRef QuillbellAppDelegate::tableViewObjectValueForTableColumnRow(QTableView* /*tableView*/,
                                                                      const NSTableColumn& column,
                                                                      std::int64_t row) {
  CFArrayRef stored =
      NSUserDefaults::standardUserDefaults().arrayForKey(kQuillbellBlacklistedAppsKey);
  // The table asks only below the count it last received, but another program may have
  // shortened the list since; such a row has no value.
  auto path = cf::as<CFString>(stored ? stored->at(row) : nullptr);
  if (!path) return nullptr;
  const std::string file = ustr::toUtf8(path->value());
  if (NSStringIntValue(column.identifier()) == 0) {
    return NSWorkspace::sharedWorkspace().iconForFile(file);
  }
  // An installed application goes by its name, as a bundle goes by its file name; its entry's
  // file name (org.gnome.TextEditor.desktop) means nothing to the user. An entry that is gone
  // shows its stored file name.
  BundleRef bundle = NSBundle::bundleWithPath(file);
  if (bundle && bundle->isDesktopEntry()) {
    auto name = cf::as<CFString>(bundle->objectForInfoDictionaryKey(u"CFBundleDisplayName"));
    if (name && !name->value().empty()) return name;
  }
  return cf::string(ustr::lastPathComponent(path->value()));
}

std::string QuillbellAppDelegate::donationAddress(const std::u16string& recipient,
                                                  const std::u16string& label) {
  return "https://www.paypal.com/cgi-bin/webscr?cmd=_donations&business=" +
         percentEncoded(recipient) + "&lc=GB&item_name=" + percentEncoded(label) +
         "&item_number=001&currency_code=GBP&bn=PP%2dDonationsBF%3abtn_donateCC_LG%2egif%"
         "3aNonHosted";
}

void QuillbellAppDelegate::donate(QObject* /*sender*/) {
  CFURLRef url = CFURL::URLWithString(
      donationAddress(infoString(kDonationRecipientKey), infoString(kDonationLabelKey)));
  NSWorkspace::sharedWorkspace().openURL(url);
}
