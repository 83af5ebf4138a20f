// SPDX-License-Identifier: GPL-3.0-or-later
// The settings host's window: the pane bundles of the system's and the user's preference-panes
// folders, listed under where they come from, and the one pane shown at a time. A pane that fails
// to load shows its reason in the window and the log; the host goes on. A bundle from anywhere
// else is never loaded: the host asks whether to install it for the user first.
#pragma once

#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPointer>
#include <QStackedWidget>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "prefpane/host/pane_install_dialog.h"
#include "prefpane/pane_folders.h"
#include "prefpane/pane_loader.h"

class PreferencesHostWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit PreferencesHostWindow(ClassRegistry& registry = ClassRegistry::shared());
  ~PreferencesHostWindow() override;

  // The pane bundles that the list shows: the system's first, each folder's by name.
  static std::vector<std::string> paneBundlePaths();
  // Lists the folders' panes anew. A user's pane with a system pane's name or identifier is
  // left out, with one line in the log the first time.
  void reloadPaneList();

  // Unloads the pane shown and shows the listed pane at the path. False when it could not be
  // shown, or is not a listed pane (then nothing of it is loaded); the window then shows why.
  bool openPane(const std::string& path);
  // What the command line and a second launch ask for: a listed pane is shown; a bundle from
  // elsewhere leads to the install question (one question at a time, the others wait), and
  // anything else to a notice of what is wrong with it.
  void requestOpen(const std::string& path);

  const LoadedPane* currentPane() const { return current_.get(); }
  // The text shown in place of a pane that could not be loaded (empty while a pane shows).
  QString problemText() const { return problem_->text(); }
  // The text shown while no pane is chosen, and whether it shows.
  QString hintText() const { return hint_->text(); }
  bool showsHint() const { return stack_->currentWidget() == hint_; }
  QListWidget* paneList() const { return list_; }
  // The question or notice that is up; null when none is.
  PaneInstallDialog* installDialog() const { return dialog_; }

 signals:
  // A pane installed for the user is listed and about to be shown.
  void paneInstalled(const QString& path);

 private:
  void showNextRequest();
  void install(const pane_folders::Description& pane);
  void showNotice(const QString& message, const QString& details);
  void showDialog(PaneInstallDialog* dialog);
  void showProblem(const std::string& path, const QString& name, const std::string& reason);
  // Opens the pane of the list's selected row, if it is not the one shown.
  void followSelection();

  ClassRegistry& registry_;
  QListWidget* list_;
  QStackedWidget* stack_;
  QLabel* hint_;
  QWidget* paneArea_;
  QLabel* problem_;
  std::unique_ptr<LoadedPane> current_;
  std::string currentPath_;
  QPointer<PaneInstallDialog> dialog_;
  std::deque<std::string> requests_;
  std::set<std::string> refusalsLogged_;
};
