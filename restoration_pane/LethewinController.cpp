// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's flows. Everything runs on the host's main thread; the two notifications are
// delivered inside their posts, so didAddApp: runs in the middle of willAddApp:.
#include "LethewinController.h"

#include <QEvent>
#include <QLabel>
#include <QTableView>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>
#include <fstream>
#include <functional>
#include <iterator>

#include "LethewinFolderLock.h"
#include "LethewinUserDefaults.h"
#include "NSURLAdditions.h"
#include "appkit/alert_panel.h"
#include "appkit/bundle_additions.h"
#include "appkit/main_bundle.h"
#include "appkit/open_panel.h"
#include "appkit/qt_text.h"
#include "appkit/rtf_reader.h"
#include "appkit/sheet.h"
#include "appkit/workspace.h"
#include "foundation/bundle.h"
#include "foundation/file_manager.h"
#include "foundation/ustring.h"

namespace {

constexpr char16_t kWillAddApp[] = u"WillAddApp";
constexpr char16_t kDidAddApp[] = u"DidAddApp";
constexpr char16_t kActiveAppsKey[] = u"activeApps";
constexpr char kControllerClass[] = "LethewinController";
// The pane bundle's setting that holds the address feedback goes to.
constexpr char16_t kSupportAddressKey[] = u"LethewinSupportAddress";

constexpr char16_t kAlertTitle[] = u"Could not disable window restoration for %@";
constexpr char16_t kAlertMessage[] =
    u"Please note that not every application supports window restoration and those that do need "
    u"to be launched at least once for Lethewin to find the restoration data.";
constexpr char16_t kNotStoredMessage[] =
    u"The list of applications could not be saved, so nothing was locked.";
constexpr char16_t kNotLockedMessage[] =
    u"Its saved-state folder could not be locked, so it still reopens its windows.";

constexpr char16_t kStateLocked[] = u"Locked";
constexpr char16_t kStateNotLocked[] = u"Not locked";
constexpr char16_t kStateNoSavedState[] = u"No saved state yet";

// The localized form of an English text, from the host's own bundle; the text itself without one.
std::u16string localized(const std::u16string& english) {
  return NSBundleLocalizedString(NSMainBundle(), english, u"", u"");
}

// The text with the name put in place of its first "%@". Nothing else in the text is read: a
// translation may hold "%d" or a second "%@" of its own, and they are shown as they are.
std::u16string substituteName(std::u16string text, const std::u16string& name) {
  std::size_t at = text.find(u"%@");
  if (at != std::u16string::npos) text.replace(at, 2, name);
  return text;
}

CFStringRef infoString(const BundleRef& bundle, const std::u16string& key) {
  return bundle ? cf::as<CFString>(bundle->objectForInfoDictionaryKey(key)) : nullptr;
}

// The bytes of a file, or absent when it cannot be read.
CFDataRef dataWithContentsOfFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return nullptr;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
  if (file.bad()) return nullptr;
  return std::make_shared<const CFData>(std::move(bytes));
}

CFStringRef displayName(const std::string& path) {
  if (path.empty()) return nullptr;
  return cf::string(NSFileManager::defaultManager().displayNameAtPath(path));
}

// Runs a function each time the watched widget is shown.
class ShowWatcher final : public QObject {
 public:
  ShowWatcher(QWidget* watched, std::function<void()> shown)
      : QObject(watched), shown_(std::move(shown)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && shown_) shown_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> shown_;
};

}  // namespace

void showCredits(const QByteArray& credits, QTextDocument& document) {
  // What the reader cannot take as rich text it shows as plain text: the credits are never lost.
  readRichText(credits, document);
}

LethewinController::~LethewinController() {
  delete showWatcher_.data();
  willAddObservation_.reset();
  didAddObservation_.reset();
  // The table may keep the array controller a little longer; it must not reach back here.
  if (activeAppsArrayController) {
    activeAppsArrayController->bindSortDescriptors(nullptr);
    activeAppsArrayController->bindContent(NSArrayController::ContentBinding{});
  }
}

void LethewinController::setActiveAppsArrayController(
    std::shared_ptr<NSArrayController> controller) {
  activeAppsArrayController = std::move(controller);
  if (!activeAppsArrayController) return;
  // The bindings reach this controller, which undoes them when it goes.
  activeAppsArrayController->bindContent<LethewinApp>([this] { return activeApps(); },
                                                      &LethewinController::valueForKey);
  activeAppsArrayController->bindSortDescriptors([this] { return sortDescriptors(); });
}

void LethewinController::setActiveAppsTableView(QTableView* table) {
  delete showWatcher_.data();
  activeAppsTableView = table;
  if (table) showWatcher_ = new ShowWatcher(table, [this] { refreshStates(); });
}

std::vector<NSSortDescriptor> LethewinController::sortDescriptors() const {
  return {NSSortDescriptor::sortDescriptorWithKey(u"appName", true)};
}

CFDataRef LethewinController::aboutData() const {
  BundleRef bundle = NSBundleForClass(kControllerClass);
  if (!bundle) return nullptr;
  std::string path = bundle->pathForResource(u"Credits", u"rtf");
  if (path.empty()) return nullptr;
  return dataWithContentsOfFile(path);
}

CFTypeRef LethewinController::valueForKey(const LethewinApp& record, const std::u16string& key) {
  if (key == u"appName") return record.appName();
  if (key == u"appIcon") return record.appIcon();
  if (key == u"bundleID") return record.bundleID();
  if (key == u"appURL") return record.appURL();
  if (key == u"restoreURL") return record.restoreURL();
  if (key == u"restoreState") {
    switch (record.restoreState()) {
      case LethewinFolderLock::State::locked:
        return cf::string(localized(kStateLocked));
      case LethewinFolderLock::State::notLocked:
        return cf::string(localized(kStateNotLocked));
      case LethewinFolderLock::State::noSavedState:
        return cf::string(localized(kStateNoSavedState));
    }
  }
  return nullptr;
}

void LethewinController::awakeFromNib() {
  BundleRef paneBundle = NSBundleForClass(kControllerClass);
  if (versionStringField) {
    std::u16string version = cf::describe(infoString(paneBundle, u"CFBundleVersion"));
    versionStringField->setText(qtText(u"Lethewin v." + version));
  }

  CFArrayRef stored = LethewinUserDefaults::getArrayFromKey(cf::string(kActiveAppsKey));
  setActiveApps(std::make_shared<LethewinAppList>());
  NSWorkspace& workspace = NSWorkspace::sharedWorkspace();
  for (const CFTypeRef& item : stored ? stored->items() : std::vector<CFTypeRef>{}) {
    // Only a string can name an application; anything else in the store is no record.
    CFStringRef identifier = cf::as<CFString>(item);
    if (!identifier) continue;
    auto record = std::make_shared<LethewinApp>();
    record->setBundleID(identifier);
    std::string path = workspace.absolutePathForAppBundleWithIdentifier(identifier->value());
    record->setAppURL(path.empty() ? nullptr : CFURL::fileURLWithPath(path));
    record->setAppName(displayName(path));
    record->setAppIcon(workspace.iconForFile(path));
    record->setRestoreURL(NSURLAdditions::restoreFolderForApp(identifier));
    // Read, never changed: start-up locks nothing, whatever happened to a folder meanwhile.
    record->setRestoreState(LethewinFolderLock::stateOfFolder(record->restoreURL()));
    if (activeAppsArrayController) {
      activeAppsArrayController->addObject(record);
    } else {
      activeApps()->push_back(record);
    }
  }
  if (activeAppsTableView) NSTableView::reloadData(activeAppsTableView);

  NSNotificationCenter& center = NSNotificationCenter::defaultCenter();
  willAddObservation_ = center.addObserver(
      kWillAddApp, nullptr, [this](const NSNotification& note) { willAddApp(note); });
  didAddObservation_ = center.addObserver(kDidAddApp, nullptr,
                                          [this](const NSNotification& note) { didAddApp(note); });
}

void LethewinController::addApp(QObject* /*sender*/) {
  NSOpenPanel* panel = NSOpenPanel::openPanel();
  panel->setAllowsMultipleSelection(true);
  panel->setAllowedFileTypes({u"app"});
  // The handler needs nothing of the controller: a pane unloaded meanwhile simply hears nothing.
  panel->beginSheetModalForWindow(NSApplicationMainWindow(), [panel](NSModalResponse result) {
    if (result != NSModalResponseOK) return;
    for (const CFURLRef& url : panel->URLs()) {
      NSNotificationCenter::defaultCenter().postNotificationName(kWillAddApp, url);
    }
  });
}

void LethewinController::willAddApp(const NSNotification& notification) {
  CFURLRef url = notification.objectAs<const CFURL>();
  BundleRef bundle = url ? NSBundle::bundleWithURL(url) : nullptr;
  CFStringRef identifier = infoString(bundle, u"CFBundleIdentifier");
  if (!identifier || identifier->value().empty()) {
    // Nothing can be recorded, stored or locked without an identifier; the user hears why.
    showCouldNotDisable(
        url ? NSFileManager::defaultManager().displayNameAtPath(url->path()) : std::u16string(),
        localized(kAlertMessage));
    return;
  }

  CFURLRef folder = NSURLAdditions::restoreFolderForApp(identifier);
  if (auto apps = activeApps()) {
    for (const LethewinAppRef& record : *apps) {
      CFStringRef listed = record ? record->bundleID() : nullptr;
      if (listed && listed->value() == identifier->value()) return;
    }
  }
  // The bundle the identifier stands for is the one just opened from the chosen URL (which need
  // not lie in an application folder, where a lookup by identifier would search).
  std::string path = bundle->bundleURL()->path();
  std::u16string name = NSFileManager::defaultManager().displayNameAtPath(path);
  if (!folder) {
    showCouldNotDisable(name, localized(kAlertMessage));
    return;
  }

  auto record = std::make_shared<LethewinApp>();
  record->setBundleID(identifier);
  record->setAppURL(bundle->bundleURL());
  record->setAppName(displayName(path));
  record->setAppIcon(NSWorkspace::sharedWorkspace().iconForFile(path));
  record->setRestoreURL(NSURLAdditions::restoreFolderForApp(identifier));
  if (activeAppsArrayController) {
    activeAppsArrayController->addObject(record);
  } else if (auto apps = activeApps()) {
    apps->push_back(record);
  }
  // The list is stored first: a folder locked for an application the store does not hold could
  // not be unlocked from the pane after a restart.
  storeFailure_.clear();
  NSNotificationCenter::defaultCenter().postNotificationName(kDidAddApp, record);
  if (!storeFailure_.empty()) {
    std::string failure = storeFailure_;
    withdraw(record);
    // What is waiting to be stored is the list without it again.
    writeActiveApps();
    showCouldNotDisable(name, localized(kNotStoredMessage) + u"\n\n" + ustr::fromUtf8(failure));
    return;
  }
  std::string shortfall = LethewinFolderLock::lockFolder(folder);
  if (!shortfall.empty()) {
    // Listed means blocked: an application whose folder is not locked is neither listed nor
    // stored as managed.
    withdraw(record);
    writeActiveApps();
    showCouldNotDisable(name, localized(kNotLockedMessage) + u"\n\n" + ustr::fromUtf8(shortfall));
    return;
  }
  record->setRestoreState(LethewinFolderLock::stateOfFolder(folder));
  if (activeAppsTableView) NSTableView::reloadData(activeAppsTableView);
}

void LethewinController::didAddApp(const NSNotification& /*notification*/) {
  storeFailure_ = writeActiveApps();
}

std::string LethewinController::writeActiveApps() {
  std::vector<CFTypeRef> identifiers;
  if (auto apps = activeApps()) {
    for (const LethewinAppRef& record : *apps) {
      if (record) identifiers.push_back(record->bundleID());
    }
  }
  return LethewinUserDefaults::setKeyFromArray(cf::string(kActiveAppsKey), cf::array(identifiers));
}

void LethewinController::withdraw(const LethewinAppRef& record) {
  if (activeAppsArrayController) {
    std::vector<NSArrayController::Object> arranged = activeAppsArrayController->arrangedObjects();
    for (std::size_t i = 0; i < arranged.size(); ++i) {
      if (arranged[i] == record) {
        activeAppsArrayController->removeObjectAtArrangedObjectIndex(i);
        return;
      }
    }
  } else if (auto apps = activeApps()) {
    std::erase(*apps, record);
  }
}

void LethewinController::refreshStates() {
  if (auto apps = activeApps()) {
    for (const LethewinAppRef& record : *apps) {
      if (record) record->setRestoreState(LethewinFolderLock::stateOfFolder(record->restoreURL()));
    }
  }
  if (activeAppsTableView) NSTableView::reloadData(activeAppsTableView);
}

void LethewinController::showCouldNotDisable(const std::u16string& name,
                                             const std::u16string& message) {
  std::u16string title = substituteName(localized(kAlertTitle), name);
  NSRunCriticalAlertPanel(title, message, u"OK");
}

void LethewinController::removeApp(QObject* /*sender*/) {
  if (!activeAppsArrayController) return;
  std::vector<NSArrayController::Object> selected = activeAppsArrayController->selectedObjects();
  std::size_t position = activeAppsArrayController->selectionIndex();
  if (selected.empty() || position == NSNotFound) return;
  activeAppsArrayController->removeObjectAtArrangedObjectIndex(position);
  auto* removed = static_cast<LethewinApp*>(selected.front().get());
  if (CFURLRef folder = removed->restoreURL()) LethewinFolderLock::unlockFolder(folder);
  writeActiveApps();
}

void LethewinController::about(QObject* /*sender*/) {
  if (!aboutSheet) return;
  if (aboutText) {
    CFDataRef credits = aboutData();
    QByteArray bytes;
    if (credits) {
      bytes = QByteArray(reinterpret_cast<const char*>(credits->bytes().data()),
                         static_cast<qsizetype>(credits->bytes().size()));
    }
    showCredits(bytes, *aboutText->document());
  }
  NSApplicationBeginSheet(aboutSheet, NSApplicationMainWindow(),
                          [this](QWidget* sheet, std::int64_t code, void* context) {
                            didEndSheetReturnCodeContextInfo(sheet, code, context);
                          });
}

void LethewinController::aboutOK(QObject* /*sender*/) { NSApplicationEndSheet(aboutSheet); }

void LethewinController::didEndSheetReturnCodeContextInfo(QWidget* /*sheet*/,
                                                          std::int64_t /*returnCode*/,
                                                          void* /*contextInfo*/) {
  NSWindowOrderOut(aboutSheet);
}

void LethewinController::sendFeedback(QObject* /*sender*/) {
  CFStringRef address = infoString(NSBundleForClass(kControllerClass), kSupportAddressKey);
  CFURLRef url =
      CFURL::URLWithString("mailto:" + (address ? ustr::toUtf8(address->value()) : std::string()));
  if (url) NSWorkspace::sharedWorkspace().openURL(url);
}
