// SPDX-License-Identifier: GPL-3.0-or-later
// A popup of the system sounds, for interface files: its items are the titles of the ".aiff"
// files in the system sound folder, so that every item names a sound the alert-sound rule finds.
#pragma once

#include <QComboBox>
#include <QStringList>

class SoundPopUpButton : public QComboBox {
  Q_OBJECT

 public:
  // Lists the folder as it is now; the first title is selected.
  explicit SoundPopUpButton(QWidget* parent = nullptr);

  // The titles (file names without ".aiff") of the folder's sound files, sorted without regard
  // to case; hidden files and sub-folders are left out.
  static QStringList soundTitlesInFolder(const QString& folder);
};
