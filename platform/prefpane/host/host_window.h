// The settings host's window: the list of pane bundles found in the user's and the system's
// preference-panes folders, and the one pane shown at a time. A pane that fails to load shows
// its reason in the window and the log; the host goes on.
#pragma once

#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QStackedWidget>
#include <memory>
#include <string>
#include <vector>

#include "prefpane/pane_loader.h"

class NSPreferencesHostWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit NSPreferencesHostWindow(NSClassRegistry& registry = NSClassRegistry::shared());
  ~NSPreferencesHostWindow() override;

  // The pane bundles of the preference-panes folders, user's first, each folder's by name.
  static std::vector<std::string> paneBundlePaths();
  // Lists the folders' panes anew.
  void reloadPaneList();

  // Unloads the pane shown and shows the one at the path. False when it could not be shown; the
  // window then shows why.
  bool openPane(const std::string& path);

  const NSLoadedPane* currentPane() const { return current_.get(); }
  // The text shown in place of a pane that could not be loaded (empty while a pane shows).
  QString problemText() const { return problem_->text(); }
  QListWidget* paneList() const { return list_; }

 private:
  NSClassRegistry& registry_;
  QListWidget* list_;
  QStackedWidget* stack_;
  QWidget* paneArea_;
  QLabel* problem_;
  std::unique_ptr<NSLoadedPane> current_;
};
