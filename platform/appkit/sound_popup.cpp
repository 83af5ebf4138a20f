// SPDX-License-Identifier: GPL-3.0-or-later
// The system-sound popup.
#include "appkit/sound_popup.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "foundation/search_paths.h"

SoundPopUpButton::SoundPopUpButton(QWidget* parent) : QComboBox(parent) {
  addItems(soundTitlesInFolder(QString::fromStdString(platform_data::systemSoundsFolder())));
}

QStringList SoundPopUpButton::soundTitlesInFolder(const QString& folder) {
  QStringList titles;
  const QFileInfoList entries =
      QDir(folder).entryInfoList({QStringLiteral("*.aiff")}, QDir::Files | QDir::Readable);
  for (const QFileInfo& entry : entries) {
    // Exactly the extension the alert-sound rule appends, so each title finds its file again.
    if (entry.suffix() != QLatin1String("aiff")) continue;
    titles << entry.completeBaseName();
  }
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::sort(titles.begin(), titles.end(),
            [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
  return titles;
}
