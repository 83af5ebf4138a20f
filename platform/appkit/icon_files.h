// SPDX-License-Identifier: GPL-3.0-or-later
// Icons from image files that others control: icon themes (the user's, those it inherits,
// hicolor), old-style pixmaps folders, bundles, desktop entries. Qt's own theme icons open
// whatever file has the icon's name, and a FIFO there blocked the main thread for good; here a
// file is read only when it is a regular file, opened without blocking, and at most a few MiB.
#pragma once

#include <QAbstractFileIconProvider>
#include <QByteArray>
#include <QIcon>
#include <QString>
#include <optional>
#include <vector>

namespace icon_files {

struct File {
  QString path;
  int size = 0;  // the size its theme folder is for; 0 when unknown
  bool scalable = false;
};

// The files of the icon `name` in the first theme of the user's chain that has it (the current
// theme, the themes it inherits, hicolor), else in the pixmaps folders; none when no theme has
// it. Finding them reads folder listings only, kept between calls until a folder changes (looked
// at once per turn of the event loop).
std::vector<File> themeFiles(const QString& name);

// The bytes of an image file, when it is a regular file that holds an image Qt can read.
std::optional<QByteArray> readImage(const QString& path);

// An icon drawn from the files, each read when the icon is first drawn at a size it suits; when
// none of them can be read then, the fallback is drawn instead.
QIcon iconFromFiles(std::vector<File> files, QIcon fallback);

// Icons for a file dialog's files and places, by the theme names of their types, found and read
// as above (Qt's own provider reads them through its theme loader). One for the process.
QAbstractFileIconProvider* fileIconProvider();

}  // namespace icon_files
