// SPDX-License-Identifier: GPL-3.0-or-later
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
  // The table's rows show each folder's state as read whenever the table is shown.
  void setActiveAppsTableView(QTableView* table);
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
  // "restoreURL", and "restoreState", the folder's state as a text to show.
  static CFTypeRef valueForKey(const LethewinApp& record, const std::u16string& key);

 private:
  // Stores the whole list; empty on success, else why it could not be stored.
  std::string writeActiveApps();
  void showCouldNotDisable(const std::u16string& name, const std::u16string& message);
  // Takes a record off the list again (an add that did not come about).
  void withdraw(const LethewinAppRef& record);
  // Reads every listed folder's state again and shows it.
  void refreshStates();

  // In declared order, as the pane's interface file knows them.
  QPointer<QTextEdit> aboutText;
  QPointer<QWidget> aboutSheet;
  std::shared_ptr<NSArrayController> activeAppsArrayController;
  QPointer<QTableView> activeAppsTableView;
  QPointer<QLabel> versionStringField;
  std::atomic<std::shared_ptr<LethewinAppList>> activeApps_;

  // Why the last rewrite of the stored list failed; empty when it succeeded.
  std::string storeFailure_;
  // Watches the table for being shown; it goes with the controller.
  QPointer<QObject> showWatcher_;
  NotificationObservation willAddObservation_;
  NotificationObservation didAddObservation_;
};

// Registers Lethewin's classes: the pane class "Lethewin" and "LethewinController".
void LethewinRegisterClasses(ClassRegistry& registry);
