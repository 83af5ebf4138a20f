// SPDX-License-Identifier: GPL-3.0-or-later
// The host's question before it installs a pane from outside its pane folders, and its word when
// it cannot: a small dialog of plain text (the names in it come from the bundle), shown
// window-modal over the host's window.
#pragma once

#include <QDialog>
#include <QString>

#include "prefpane/pane_folders.h"

class QPushButton;

class PaneInstallDialog : public QDialog {
  Q_OBJECT

 public:
  // Whether to install the pane for this user: names the bundle, the folder it is in and that
  // its code will run with the user's rights. Accepted means Install; Cancel is the default.
  static PaneInstallDialog* question(const pane_folders::Description& pane, QWidget* parent);
  // Why nothing was installed or opened; one button, OK.
  static PaneInstallDialog* notice(const QString& message, const QString& details, QWidget* parent);

  QString message() const;
  QString details() const;
  // Install or OK.
  QPushButton* acceptButton() const { return accept_; }
  // Cancel; null in a notice.
  QPushButton* cancelButton() const { return cancel_; }

 private:
  PaneInstallDialog(const QString& message, const QString& details, bool asks, QWidget* parent);

  QPushButton* accept_ = nullptr;
  QPushButton* cancel_ = nullptr;
};
