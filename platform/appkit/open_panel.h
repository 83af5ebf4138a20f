// SPDX-License-Identifier: GPL-3.0-or-later
// The open panel: a file dialog that chooses existing files, shown as a sheet on a window (window
// modal) or as a modal dialog. An application bundle (a folder Name.app holding
// Contents/Info.plist) is chosen like a file: opening it picks it instead of entering it. A panel
// for applications also lists the installed applications (their desktop entries) by icon and
// name, with a search field; choosing one chooses its desktop entry's file.
#pragma once

#include <QFileDialog>
#include <functional>
#include <string>
#include <vector>

#include "appkit/alert.h"
#include "foundation/cftypes.h"

class QLineEdit;
class QListView;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;

inline constexpr NSModalResponse NSModalResponseOK = 1;
inline constexpr NSModalResponse NSModalResponseCancel = 0;

class NSOpenPanel : public QFileDialog {
  Q_OBJECT

 public:
  // A new panel: single selection, files of any type. A panel shown as a sheet deletes itself
  // once its completion handler has run.
  static NSOpenPanel* openPanel();
  ~NSOpenPanel() override;

  void setAllowsMultipleSelection(bool allows);
  bool allowsMultipleSelection() const;
  // File name extensions without the dot ("app"); empty allows every file. With "app" among them
  // the panel also lists the installed applications: those that menus show, sorted by name.
  void setAllowedFileTypes(std::vector<std::u16string> types);
  const std::vector<std::u16string>& allowedFileTypes() const noexcept { return allowedTypes_; }

  // Shows the panel window-modal on the window and returns at once. When the user is done, the
  // handler receives NSModalResponseOK (1) or NSModalResponseCancel (0); URLs() then holds the
  // choice. Without a window the panel is application modal.
  void beginSheetModalForWindow(QWidget* window, std::function<void(NSModalResponse)> handler);
  // Shows the panel and waits for the user.
  NSModalResponse runModal();

  // The chosen files in the order chosen, as file URLs; empty until the panel was confirmed. An
  // installed application chosen from the list is the file of its desktop entry.
  std::vector<CFURLRef> URLs() const;

  // The list of installed applications and its search field, while the panel shows them.
  QListView* installedApplicationsView() const noexcept { return applications_; }
  QLineEdit* applicationSearchField() const noexcept { return search_; }

  // Whether a path is an application bundle folder, which the panel treats as a file.
  static bool isApplicationBundle(const QString& path);

  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  NSOpenPanel();
  bool isAllowed(const QString& path) const;
  void chooseBundleEntered(const QString& folder);
  void showInstalledApplications(bool show);
  void fillInstalledApplications();
  void applicationSelectionChanged();
  void fileSideUsed();
  void searchChanged(const QString& text);
  QPushButton* openButton() const;
  QStringList selectedApplications() const;

  std::vector<std::u16string> allowedTypes_;
  QStringList chosen_;
  QWidget* applicationsPane_ = nullptr;
  QListView* applications_ = nullptr;
  QLineEdit* search_ = nullptr;
  QStandardItemModel* applicationModel_ = nullptr;
  QSortFilterProxyModel* applicationFilter_ = nullptr;
  // Whether the user last chose in the applications list rather than among the files.
  bool choosingApplication_ = false;
  bool clearing_ = false;
  // The file list's name column as the dialog restored it (0 without the applications pane).
  int keptNameWidth_ = 0;
};
