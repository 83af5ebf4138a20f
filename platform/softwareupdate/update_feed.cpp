// SPDX-License-Identifier: GPL-3.0-or-later
// Feed parsing and the version order.
#include "update_feed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace {

// The components without leading zeros; none when the text is not a version.
std::optional<std::vector<QStringView>> components(QStringView text) {
  // The parts are views into the caller's text and not copies, so they must not be used after that
  // text is gone.
  std::vector<QStringView> parts;
  if (text.isEmpty()) return std::nullopt;
  for (QStringView part : text.tokenize(u'.')) {
    // Two dots in a row or a leading dot give an empty part, which rejects texts such as 1..2 and
    // .1.
    if (part.isEmpty()) return std::nullopt;
    for (QChar c : part) {
      // Accepts the ASCII digits alone. QChar::isDigit would also let through digits of other
      // scripts, whose code units compareNumbers could not order against these.
      if (c < u'0' || c > u'9') return std::nullopt;
    }
    while (part.size() > 1 && part.front() == u'0') part = part.mid(1);
    parts.push_back(part);
  }
  if (text.endsWith(u'.')) return std::nullopt;
  return parts;
}

// Compares digit texts without converting them, so no length overflows. It relies on components
// having stripped leading zeros: the longer number is then the larger, as 10 is over 9, and at
// equal length the order of the characters is the order of the numbers.
int compareNumbers(QStringView a, QStringView b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int order = a.compare(b);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// Orders (version, build) pairs; builds count only when both sides have one.
int compareEntries(const QString& version, const QString& build, const QString& otherVersion,
                   const QString& otherBuild) {
  int order = compareVersions(version, otherVersion).value_or(0);
  // With 1.9.0 build 10 against 1.9 build 9 the versions tie and the builds decide, giving 1.
  // Without a build on one side the tie stands and the result is 0.
  if (order != 0 || build.isEmpty() || otherBuild.isEmpty()) return order;
  return compareVersions(build, otherBuild).value_or(0);
}

}  // namespace

std::optional<int> compareVersions(QStringView a, QStringView b) {
  auto left = components(a);
  auto right = components(b);
  if (!left || !right) return std::nullopt;
  const QStringView zero = u"0";
  // Runs to the longer of the two and fills the shorter with zeros. For 1.10 and 1.10.1 the third
  // step compares 0 with 1 and returns -1; for 1.10 and 1.10.0 it finds no difference and the loop
  // ends in 0.
  for (std::size_t i = 0; i < std::max(left->size(), right->size()); ++i) {
    QStringView x = i < left->size() ? (*left)[i] : zero;
    QStringView y = i < right->size() ? (*right)[i] : zero;
    if (int order = compareNumbers(x, y); order != 0) return order;
  }
  return 0;
}

UpdateFeedResult evaluateUpdateFeed(const QByteArray& feed, const QString& currentVersion,
                                    const QString& currentBuild) {
  UpdateFeedResult result;
  auto fail = [&result](const QString& why) {
    result.error = why;
    result.newerVersions.clear();
    result.skipped.clear();
    return result;
  };
  if (!components(currentVersion)) {
    return fail(QStringLiteral("the application's own version \"%1\" is not a version of dotted "
                               "numbers")
                    .arg(currentVersion));
  }
  if (!currentBuild.isEmpty() && !components(currentBuild)) {
    return fail(QStringLiteral("the application's build \"%1\" is not a version of dotted numbers")
                    .arg(currentBuild));
  }
  QJsonParseError parseError{};
  QJsonDocument document = QJsonDocument::fromJson(feed, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    return fail(QStringLiteral("the feed is not valid JSON (%1 at offset %2)")
                    .arg(parseError.errorString())
                    .arg(parseError.offset));
  }
  if (!document.isObject() || !document.object().value(u"versions").isArray()) {
    return fail(QStringLiteral("the feed has no \"versions\" array"));
  }
  const QJsonArray versions = document.object().value(u"versions").toArray();
  for (qsizetype i = 0; i < versions.size(); ++i) {
    // One damaged entry (a pre-release "1.0-rc1" the order does not know) costs only itself.
    const QString where = QStringLiteral("entry %1 of the feed").arg(i + 1);
    auto skip = [&result, &where](const QString& why) { result.skipped.push_back(where + why); };
    if (!versions[i].isObject()) {
      skip(QStringLiteral(" is not an object"));
      continue;
    }
    const QJsonObject object = versions[i].toObject();
    UpdateFeedEntry entry;
    QString wrongField;
    for (auto [key, field] : {std::pair{u"version", &entry.version},
                              {u"build", &entry.build},
                              {u"title", &entry.title},
                              {u"releaseNotes", &entry.releaseNotes},
                              {u"date", &entry.date}}) {
      QJsonValue value = object.value(QStringView(key));
      if (value.isUndefined()) continue;
      if (!value.isString()) {
        wrongField = QString::fromUtf16(key);
        break;
      }
      *field = value.toString();
    }
    if (!wrongField.isEmpty()) {
      skip(QStringLiteral(": \"%1\" is not a text").arg(wrongField));
      continue;
    }
    if (!components(entry.version)) {
      skip(QStringLiteral(": the version \"%1\" is not dotted numbers").arg(entry.version));
      continue;
    }
    if (!entry.build.isEmpty() && !components(entry.build)) {
      skip(QStringLiteral(": the build \"%1\" is not dotted numbers").arg(entry.build));
      continue;
    }
    if (compareEntries(entry.version, entry.build, currentVersion, currentBuild) > 0) {
      result.newerVersions.push_back(std::move(entry));
    }
  }
  // Sorting needs a strict order, which compareEntries is not (a build counts only when both
  // sides have one): at equal versions an entry without a build goes after those with one.
  auto newer = [](const UpdateFeedEntry& a, const UpdateFeedEntry& b) {
    int order = compareVersions(a.version, b.version).value_or(0);
    if (order != 0) return order > 0;
    if (a.build.isEmpty() || b.build.isEmpty()) return !a.build.isEmpty() && b.build.isEmpty();
    return compareVersions(a.build, b.build).value_or(0) > 0;
  };
  std::stable_sort(result.newerVersions.begin(), result.newerVersions.end(), newer);
  return result;
}
