// SPDX-License-Identifier: GPL-3.0-or-later
// The build installed as a user installs it: `cmake --install` into a temporary DESTDIR under a
// prefix the build was not configured for, then each program run from there on a private desktop
// with only the installed tree on the paths (and, where the test may, the source and build trees
// hidden), and every installed desktop entry and metainfo file checked by its validator.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "accessibility/tests/atspi_desktop_fixture.h"
#include "foundation/ustring.h"
#include "testing/private_mounts.h"
#include "testing/process.h"
#include "testing/temporary_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using atspi_testing::attribute;
using atspi_testing::desktop;
using atspi_testing::role;
using testing_support::waitUntil;

// A prefix other than the configured one, so that only lookups relative to the installed
// programs find the installed files.
constexpr char kPrefix[] = "/opt/deskcraft-install-test";

struct Installed {
  testing_support::TemporaryFolder destdir{"deskcraft-install-"};
  fs::path root;  // the prefix inside DESTDIR
  bool hideTrees = false;
};
Installed* gInstalled = nullptr;

class InstalledTree : public ::testing::Environment {
 public:
  void SetUp() override {
    gInstalled = new Installed;
    ASSERT_FALSE(gInstalled->destdir.path().empty());
    gInstalled->root = gInstalled->destdir.path() / fs::path(kPrefix).relative_path();
    std::string output;
    int status = testing_support::run(
        {DESKCRAFT_CMAKE, "--install", DESKCRAFT_BUILD_DIR, "--prefix", kPrefix},
        testing_support::environmentWith({{"DESTDIR", gInstalled->destdir.path().string()}}),
        &output, 120s);
    ASSERT_EQ(status, 0) << output;
    // Root may run a program in a mount namespace of its own where the source and build trees
    // are empty, which shows that nothing installed reaches back into them.
    gInstalled->hideTrees = testing_support::privateMountsUnavailable().empty();
    if (!gInstalled->hideTrees) {
      std::printf("the programs run with the source and build trees in sight: hiding them %s\n",
                  testing_support::privateMountsUnavailable().c_str());
    }
    std::string error;
    ASSERT_TRUE(atspi_testing::startDesktop(&error)) << error;
  }
  void TearDown() override {
    atspi_testing::stopDesktop();
    delete gInstalled;
    gInstalled = nullptr;
  }
};
::testing::Environment* const kInstalledTree =
    ::testing::AddGlobalTestEnvironment(new InstalledTree);

const fs::path& root() { return gInstalled->root; }

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<fs::path> filesIn(const fs::path& folder, const std::string& suffix) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > suffix.size() && name.ends_with(suffix)) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The value of a key of a desktop entry's main group.
std::string entryValue(const std::string& entry, const std::string& key) {
  std::istringstream lines(entry);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return {};
}

// The program of an Exec value: its first argument, unquoted.
std::string execProgram(const std::string& exec) {
  if (!exec.empty() && exec[0] == '"') {
    std::size_t end = exec.find('"', 1);
    return end == std::string::npos ? std::string() : exec.substr(1, end - 1);
  }
  return exec.substr(0, exec.find(' '));
}

// Starts an installed program on the desktop with only the installed tree on the paths.
pid_t launchInstalled(const fs::path& program, const std::vector<std::string>& arguments = {}) {
  std::vector<std::string> argv;
  if (gInstalled->hideTrees) {
    // An empty file system over each tree; the build tree often lies inside the source tree.
    std::vector<std::string> trees = {DESKCRAFT_SOURCE_DIR};
    if (*fs::path(DESKCRAFT_BUILD_DIR).lexically_relative(DESKCRAFT_SOURCE_DIR).begin() == "..") {
      trees.push_back(DESKCRAFT_BUILD_DIR);
    }
    std::string script;
    for (std::size_t i = 1; i <= trees.size(); ++i) {
      script += "mount -t tmpfs none \"$" + std::to_string(i) + "\" && ";
    }
    script += "shift " + std::to_string(trees.size()) + " && exec \"$@\"";
    std::vector<std::string> step = {"sh", "-c", script, "sh"};
    step.insert(step.end(), trees.begin(), trees.end());
    argv = testing_support::inPrivateMounts(step);
  }
  argv.push_back(program.string());
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::string error;
  pid_t pid = desktop()->launch(argv,
                                {{"PATH", (root() / "bin").string() + ":/usr/bin:/bin"},
                                 {"XDG_DATA_DIRS", (root() / DESKCRAFT_INSTALL_DATADIR).string()},
                                 {"LD_LIBRARY_PATH", ""},
                                 {"QT_PLUGIN_PATH", ""},
                                 {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}},
                                &error);
  EXPECT_GT(pid, 0) << error;
  return pid;
}

// The application element of a program, through a point of its first visible window.
AXUIElementRef applicationOf(pid_t pid) {
  AXUIElementRef application;
  waitUntil(
      [&] {
        std::string windows;
        if (desktop()->run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)},
                           &windows) != 0) {
          return false;
        }
        std::string geometry;
        std::string window = windows.substr(0, windows.find('\n'));
        if (desktop()->run({"xdotool", "getwindowgeometry", "--shell", window}, &geometry) != 0) {
          return false;
        }
        auto number = [&](const std::string& key) {
          std::string value = entryValue(geometry, key);
          return value.empty() ? 0.0 : std::stod(value);
        };
        CGPoint centre{number("X") + number("WIDTH") / 2, number("Y") + number("HEIGHT") / 2};
        AXUIElementRef element = atspi_testing::elementAt(centre);
        pid_t owner = 0;
        if (!element || AXUIElementGetPid(element, &owner) != kAXErrorSuccess || owner != pid) {
          return false;
        }
        for (int depth = 0; element && depth < 64; ++depth) {
          if (role(element) == kAXApplicationRole) {
            application = element;
            return true;
          }
          element = cf::as<AXUIElement>(attribute(element, kAXParentAttribute));
        }
        return false;
      },
      30s);
  return application;
}

// The titles, values and descriptions of an element and everything under it.
void collectTexts(const AXUIElementRef& element, int depth, std::set<std::string>* texts) {
  if (!element || depth > 24 || texts->size() > 5000) return;
  for (const char16_t* name : {kAXTitleAttribute, kAXValueAttribute, kAXDescriptionAttribute}) {
    if (auto text = cf::as<CFString>(attribute(element, name)); text && !text->value().empty()) {
      texts->insert(ustr::toUtf8(text->value()));
    }
  }
  if (auto children = cf::as<CFArray>(attribute(element, kAXChildrenAttribute))) {
    for (const CFTypeRef& child : children->items()) {
      collectTexts(cf::as<AXUIElement>(child), depth + 1, texts);
    }
  }
}

// Waits until the program's interface shows every one of the texts; the texts it lacks.
std::vector<std::string> missingTexts(const AXUIElementRef& application,
                                      const std::vector<std::string>& wanted) {
  std::vector<std::string> missing = wanted;
  waitUntil(
      [&] {
        std::set<std::string> texts;
        collectTexts(application, 0, &texts);
        missing.clear();
        for (const auto& text : wanted) {
          if (!texts.count(text)) missing.push_back(text);
        }
        return missing.empty();
      },
      20s);
  return missing;
}

std::string logsOfTheDesktop() {
  std::string logs;
  for (const auto& file : filesIn(desktop()->folder(), ".log")) {
    logs += "--- " + file.filename().string() + "\n" + readFile(file);
  }
  return logs;
}

const fs::path kBundles = DESKCRAFT_BUNDLES_INSTALL_DIR;

TEST(InstalledTree, QuillbellStartsWithItsInterfaceFileAndTheInstalledSounds) {
  pid_t pid = launchInstalled(root() / kBundles / "Quillbell.app/Contents/Linux/Quillbell");
  AXUIElementRef application = applicationOf(pid);
  ASSERT_TRUE(application) << logsOfTheDesktop();
  // The window's texts come from the interface file, the popup's titles from the sound folder.
  EXPECT_EQ(missingTexts(application, {"Quillbell Settings",
                                       "Stay silent in these applications:", "Bell", "Glass"}),
            std::vector<std::string>{})
      << logsOfTheDesktop();
  desktop()->stopProgram(pid);
}

TEST(InstalledTree, TheSettingsHostListsAndLoadsLethewinAndTheAccessibilityPane) {
  const fs::path panes = root() / DESKCRAFT_PANES_INSTALL_DIR;
  const fs::path host = root() / DESKCRAFT_HELPERS_INSTALL_DIR /
                        "System Preferences.app/Contents/Linux/System Preferences";
  pid_t pid = launchInstalled(host, {(panes / "Lethewin.prefPane").string()});
  AXUIElementRef application = applicationOf(pid);
  ASSERT_TRUE(application) << logsOfTheDesktop();
  EXPECT_EQ(missingTexts(application, {"Lethewin", "Universal Access", "Send Feedback…"}),
            std::vector<std::string>{})
      << logsOfTheDesktop();
  // A second launch hands its pane to the running host and ends.
  pid_t second = launchInstalled(host, {(panes / "UniversalAccessPref.prefPane").string()});
  EXPECT_EQ(testing_support::waitFor(second, 20s), std::optional<int>(0));
  desktop()->stopProgram(second);
  EXPECT_EQ(missingTexts(application, {"Enable access for assistive devices"}),
            std::vector<std::string>{})
      << logsOfTheDesktop();
  desktop()->stopProgram(pid);
}

TEST(InstalledTree, TheSampleApplicationStartsWithItsScriptsAndFramework) {
  pid_t pid = launchInstalled(root() / kBundles / "Scriptshell.app/Contents/Linux/Scriptshell");
  AXUIElementRef application = applicationOf(pid);
  ASSERT_TRUE(application) << logsOfTheDesktop();
  EXPECT_EQ(missingTexts(application, {"Scriptshell Notes", "Check for Updates…"}),
            std::vector<std::string>{})
      << logsOfTheDesktop();
  desktop()->stopProgram(pid);
}

TEST(InstalledTree, DesktopEntriesAreValidAndNameInstalledProgramsAndIcons) {
  const fs::path share = root() / DESKCRAFT_INSTALL_DATADIR;
  std::vector<fs::path> entries = filesIn(share / "applications", ".desktop");
  ASSERT_EQ(entries.size(), 3u);
  for (const fs::path& file : entries) {
    SCOPED_TRACE(file.filename().string());
    std::string output;
    EXPECT_EQ(testing_support::run({"desktop-file-validate", file.string()},
                                   testing_support::environmentWith({}), &output),
              0)
        << output;
    EXPECT_EQ(output, "");
    std::string entry = readFile(file);
    // Exec names the installed prefix; under DESTDIR it lies below the staging folder.
    std::string program = execProgram(entryValue(entry, "Exec"));
    ASSERT_TRUE(program.starts_with(std::string(kPrefix) + "/")) << program;
    fs::path staged = gInstalled->destdir.path() / fs::path(program).relative_path();
    EXPECT_EQ(::access(staged.c_str(), X_OK), 0) << staged;
    std::string icon = entryValue(entry, "Icon");
    EXPECT_EQ(file.stem().string(), icon);
    EXPECT_TRUE(fs::is_regular_file(share / "icons/hicolor/scalable/apps" / (icon + ".svg")));
    for (const char* size : {"16x16", "48x48", "256x256"}) {
      EXPECT_TRUE(fs::is_regular_file(share / "icons/hicolor" / size / "apps" / (icon + ".png")))
          << size;
    }
  }
}

TEST(InstalledTree, MetainfoIsValidForEveryDesktopEntry) {
  const fs::path share = root() / DESKCRAFT_INSTALL_DATADIR;
  std::vector<fs::path> files = filesIn(share / "metainfo", ".metainfo.xml");
  ASSERT_EQ(files.size(), 3u);
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    std::string output;
    EXPECT_EQ(
        testing_support::run({"appstreamcli", "validate", "--no-net", "--explain", file.string()},
                             testing_support::environmentWith({}), &output),
        0)
        << output;
    std::string id = file.filename().string();
    id.resize(id.size() - std::string(".metainfo.xml").size());
    EXPECT_TRUE(fs::is_regular_file(share / "applications" / (id + ".desktop"))) << id;
  }
}

TEST(InstalledTree, PaneBundlesHaveAMimeTypeThatTheSettingsHostOpens) {
  const fs::path share = root() / DESKCRAFT_INSTALL_DATADIR;
  testing_support::TemporaryFolder mime("deskcraft-mime-");
  fs::copy(share / "mime", mime.path(), fs::copy_options::recursive);
  std::string output;
  ASSERT_EQ(testing_support::run({"update-mime-database", "-V", mime.path().string()},
                                 testing_support::environmentWith({}), &output),
            0)
      << output;
  EXPECT_EQ(output.find("Warning"), std::string::npos) << output;
  EXPECT_NE(readFile(mime.path() / "globs2").find("application/x-deskcraft-prefpane:*.prefpane"),
            std::string::npos);
  std::string entry = readFile(share / "applications/org.deskcraft.SystemPreferences.desktop");
  EXPECT_EQ(entryValue(entry, "MimeType"), "application/x-deskcraft-prefpane;");
}

TEST(InstalledTree, TheManualPageOfTheInspectorFormatsWithoutWarnings) {
  fs::path page = root() / DESKCRAFT_INSTALL_DATADIR / "man/man1/quillbell-inspect.1.gz";
  ASSERT_TRUE(fs::is_regular_file(page));
  std::string output;
  EXPECT_EQ(testing_support::run(
                {"sh", "-c", "zcat \"$1\" | groff -man -ww -z 2>&1", "sh", page.string()},
                testing_support::environmentWith({}), &output),
            0);
  EXPECT_EQ(output, "");
}

}  // namespace
