// SPDX-License-Identifier: GPL-3.0-or-later
// The update feed's reader: any bytes are a feed that is read or refused with a reason; what it
// reports is only newer versions than the bundle's, newest first, and a refused feed reports
// nothing else. The first byte picks the bundle's version and build.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "update_feed.h"

namespace {

struct Bundle {
  const char* version;
  const char* build;
};
constexpr Bundle kBundles[] = {{"0.1.0", "1"},  {"1.9", ""},  {"1.10.1", "110"}, {"2", "9.1"},
                               {"0.0.0.1", ""}, {"1.9", "x"}, {"1.0-rc1", ""},   {"", ""}};

// -1, 0 or 1 for (version, build) pairs, builds counting only when both sides have one.
int order(const QString& version, const QString& build, const QString& otherVersion,
          const QString& otherBuild) {
  std::optional<int> byVersion = compareVersions(version, otherVersion);
  FUZZ_CHECK(byVersion.has_value());
  if (*byVersion != 0 || build.isEmpty() || otherBuild.isEmpty()) return *byVersion;
  std::optional<int> byBuild = compareVersions(build, otherBuild);
  FUZZ_CHECK(byBuild.has_value());
  return *byBuild;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Bundle& bundle = kBundles[data[0] % (sizeof kBundles / sizeof kBundles[0])];
  const QByteArray feed(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  const QString current = QString::fromLatin1(bundle.version);
  const QString build = QString::fromLatin1(bundle.build);
  UpdateFeedResult result = evaluateUpdateFeed(feed, current, build);
  if (!result.error.isEmpty()) {
    FUZZ_CHECK(result.newerVersions.empty() && result.skipped.empty());
    return 0;
  }
  FUZZ_CHECK(compareVersions(current, current) == 0);
  for (const QString& why : result.skipped) FUZZ_CHECK(why.startsWith(QStringLiteral("entry ")));
  for (std::size_t i = 0; i < result.newerVersions.size(); ++i) {
    const UpdateFeedEntry& entry = result.newerVersions[i];
    FUZZ_CHECK(compareVersions(entry.version, entry.version) == 0);
    FUZZ_CHECK(order(entry.version, entry.build, current, build) > 0);
    if (i > 0) {
      const UpdateFeedEntry& before = result.newerVersions[i - 1];
      const int forward = order(before.version, before.build, entry.version, entry.build);
      FUZZ_CHECK(forward >= 0);
      FUZZ_CHECK(compareVersions(before.version, entry.version) ==
                 -*compareVersions(entry.version, before.version));
    }
  }
  return 0;
}
