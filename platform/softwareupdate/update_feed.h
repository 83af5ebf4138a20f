// SPDX-License-Identifier: GPL-3.0-or-later
// The software-update feed: its format, the version order, and which of its versions are newer
// than the running bundle's. Pure functions, without fetching.
//
// A feed is a JSON object with an array "versions"; each entry is an object with
//   "version"       required, the user-visible version ("1.10.1"), compared with the bundle's
//                   CFBundleShortVersionString;
//   "build"         optional, compared with the bundle's CFBundleVersion when the versions tie;
//   "title", "releaseNotes", "date"   optional texts, handed to the script as they are.
// Other keys are ignored, so that feeds can grow. An entry that is not such an object, or whose
// version or build is not a version, is skipped (and said so); the feed as a whole is refused only
// when it is not JSON or has no "versions" array.
//
// Version order: a version is one or more components of decimal digits separated by dots. Two
// versions compare component by component as numbers of any length (so 1.10 > 1.9 and
// 1.0010 == 1.10); a missing component counts as 0 (1.10 == 1.10.0).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

// -1, 0 or 1; none when either text is not a version.
std::optional<int> compareVersions(QStringView a, QStringView b);

struct UpdateFeedEntry {
  QString version;
  QString build;
  QString title;
  QString releaseNotes;
  QString date;
};

struct UpdateFeedResult {
  // Empty when the feed was read; else why not, and nothing else is set.
  QString error;
  // The entries newer than the bundle, newest first.
  std::vector<UpdateFeedEntry> newerVersions;
  // Why each entry that could not be read was left out ("entry 2 of the feed: the version
  // \"1.0-rc1\" is not dotted numbers"); the others count all the same.
  std::vector<QString> skipped;
};

// currentVersion: CFBundleShortVersionString (or CFBundleVersion when the bundle has no short
// version); currentBuild: CFBundleVersion, or empty.
UpdateFeedResult evaluateUpdateFeed(const QByteArray& feed, const QString& currentVersion,
                                    const QString& currentBuild);
