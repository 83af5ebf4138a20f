// Lethewin's controller: the list of managed applications in the pane's window, with the add
// flow (open panel, the two in-process notifications, the lock), the remove flow (the unlock),
// the about sheet, feedback by mail and the version label.
#pragma once

#include <QByteArray>
#include <QLabel>
#include <QPointer>
#include <QTableView>
#include <QTextEdit>
#include <QWidget>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "LethewinApp.h"
#include "appkit/array_controller.h"
#include "appkit/class_registry.h"
#include "foundation/cftypes.h"
#include "foundation/notification_center.h"

class QTextDocument;

using LethewinAppList = std::vector<LethewinAppRef>;

// Puts the credits (rich text) into the about sheet's text document.
void showCredits(const QByteArray& credits, QTextDocument& document);

class LethewinController {
 public:
  LethewinController() = default;
  // Stops observing both notifications first, so that no post reaches a controller that is going.
  ~LethewinController();
  LethewinController(const LethewinController&) = delete;
  LethewinController& operator=(const LethewinController&) = delete;

  // Outlets, connected by the pane's interface file. Connecting the array controller binds its
  // content to activeApps and its display order to sortDescriptors.
  void setAboutText(QTextEdit* view) { aboutText = view; }
  void setAboutSheet(QWidget* sheet) { aboutSheet = sheet; }
  void setActiveAppsArrayController(std::shared_ptr<NSArrayController> controller);
  void setActiveAppsTableView(QTableView* table) { activeAppsTableView = table; }
  void setVersionStringField(QLabel* field) { versionStringField = field; }

  // The managed applications; absent until awakeFromNib. The setter keeps the very array given.
  std::shared_ptr<LethewinAppList> activeApps() const { return activeApps_.load(); }
  void setActiveApps(std::shared_ptr<LethewinAppList> apps) { activeApps_.store(std::move(apps)); }
  // One descriptor, built anew on each read: "appName", ascending, plain comparison.
  std::vector<NSSortDescriptor> sortDescriptors() const;
  // The bytes of Credits.rtf in the pane's own bundle, read anew; absent when the file is missing.
  CFDataRef aboutData() const;

  void awakeFromNib();
  void addApp(QObject* sender);
  void willAddApp(const NSNotification& notification);
  void didAddApp(const NSNotification& notification);
  void removeApp(QObject* sender);
  void about(QObject* sender);
  void aboutOK(QObject* sender);
  void didEndSheetReturnCodeContextInfo(QWidget* sheet, std::int64_t returnCode, void* contextInfo);
  void sendFeedback(QObject* sender);

  // What a record shows the table and its sort: "appName", "appIcon", "bundleID", "appURL",
  // "restoreURL".
  static CFTypeRef valueForKey(const LethewinApp& record, const std::u16string& key);

 private:
  void writeActiveApps();
  void showCouldNotDisable(const std::u16string& name);

  // In declared order, as the pane's interface file knows them.
  QPointer<QTextEdit> aboutText;
  QPointer<QWidget> aboutSheet;
  std::shared_ptr<NSArrayController> activeAppsArrayController;
  QPointer<QTableView> activeAppsTableView;
  QPointer<QLabel> versionStringField;
  std::atomic<std::shared_ptr<LethewinAppList>> activeApps_;

  NSNotificationObservation willAddObservation_;
  NSNotificationObservation didAddObservation_;
};

// Registers Lethewin's classes: the pane class "Lethewin" and "LethewinController".
void LethewinRegisterClasses(NSClassRegistry& registry);
