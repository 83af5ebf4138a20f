// SPDX-License-Identifier: GPL-3.0-or-later
// The generated system sounds: the same bytes on every run, and each a short alert at 44.1 kHz.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "testing/process.h"
#include "testing/temporary_folder.h"

namespace {

namespace fs = std::filesystem;

// Runs the sound generator twice into separate folders and compares what it wrote. generate()
// starts the program and reads its output folder into a map from file name to raw bytes, so a
// single map comparison covers names, count and content. The files of the first run are then
// opened with libsndfile to check format, rate and length.
std::map<std::string, std::string> generate(const fs::path& folder) {
  int status = testing_support::run({DESKCRAFT_GENERATE_SOUNDS, folder.string()},
                                    testing_support::environmentWith({}));
  EXPECT_EQ(status, 0);
  std::map<std::string, std::string> files;
  std::error_code ec;
  // With an error code, a folder that cannot be opened gives an empty range instead of throwing.
  // The map is then empty, which the minimum of six files catches.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()].assign(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

TEST(SystemSounds, EveryRunWritesTheSameShortDistinctAlerts) {
  testing_support::TemporaryFolder folder("system-sounds-");
  ASSERT_TRUE(folder);
  const fs::path& root = folder.path();
  auto first = generate(root / "first");
  auto second = generate(root / "second");

  ASSERT_GE(first.size(), 6u);
  EXPECT_EQ(first, second);
  std::set<std::string> contents;
  for (const auto& [name, bytes] : first) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fs::path(name).extension(), ".aiff");
    contents.insert(bytes);
    SF_INFO info{};
    SNDFILE* file = sf_open((root / "first" / name).c_str(), SFM_READ, &info);
    ASSERT_TRUE(file);
    sf_close(file);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_AIFF);
    EXPECT_EQ(info.samplerate, 44100);
    double seconds = static_cast<double>(info.frames) / info.samplerate;
    EXPECT_GE(seconds, 0.2);
    EXPECT_LE(seconds, 0.7);
  }
  // The set keeps equal contents once: six files with one duplicate pair would leave five entries.
  EXPECT_EQ(contents.size(), first.size()) << "two sounds are the same";
}

}  // namespace
