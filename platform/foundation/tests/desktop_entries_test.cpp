// SPDX-License-Identifier: GPL-3.0-or-later
// Installed applications: desktop entries as bundles, what counts as installed and in which order,
// and what an entry's Exec line tells of the program it starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "foundation/bundle.h"
#include "foundation/desktop_entries.h"
#include "foundation/file_manager.h"
#include "foundation/ustring.h"
#include "fs_fixture.h"

namespace {

namespace fs = std::filesystem;
using fs_test::TempHome;

fs::path writeEntry(const fs::path& path, const std::string& body) {
  fs_test::writeFile(path, "[Desktop Entry]\n" + body);
  return path;
}

// Gives "(none)" for anything that is not a string, so a missing key shows up as a failed
// comparison and not as a crash.
std::string text(const CFTypeRef& value) {
  auto string = cf::as<CFString>(value);
  return string ? ustr::toUtf8(string->value()) : "(none)";
}

// Follows every link in the path, as /usr/bin/true may itself be a link. The buffer comes from
// realpath() and is freed here; a path that cannot be resolved gives an empty string.
std::string realPathOf(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  std::string out = real ? real : "";
  std::free(real);
  return out;
}

// Sets an environment variable while it lives.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // Copied before the variable is set, because the pointer from getenv() may not outlive the
    // change.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  // Puts the old value back, or removes the variable if there was none, so that the next test
  // finds the environment as it was.
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Held as a pointer, so the name must outlive the object; the tests pass literals.
  const char* name_;
  // No value means the variable was not set, which is different from set but empty.
  std::optional<std::string> old_;
};

TEST(DesktopEntry, AnApplicationEntryIsABundleNamedByItsDesktopFileId) {
  TempHome home;
  ScopedVariable language("LANGUAGE", "de");
  ScopedVariable path("PATH", "/usr/bin:/bin");
  fs::path file = writeEntry(home.data() / "applications" / "org.example.Editor.desktop",
                             "Type=Application\nName=Editor\nName[de]=Schreiber\n"
                             "Exec=true --new %U\nIcon=org.example.editor\n");
  BundleRef bundle = NSBundle::bundleWithPath(file.string());
  ASSERT_TRUE(bundle);
  EXPECT_TRUE(bundle->isDesktopEntry());
  EXPECT_EQ(bundle->bundlePath(), file.string());
  EXPECT_EQ(text(bundle->bundleIdentifier()), "org.example.Editor");
  EXPECT_EQ(text(bundle->objectForInfoDictionaryKey(u"CFBundleName")), "Editor");
  EXPECT_EQ(text(bundle->objectForInfoDictionaryKey(u"CFBundleDisplayName")), "Schreiber");
  EXPECT_EQ(text(bundle->objectForInfoDictionaryKey(u"CFBundleExecutable")), "/usr/bin/true");
  EXPECT_EQ(text(bundle->objectForInfoDictionaryKey(u"CFBundleIconFile")), "org.example.editor");
  EXPECT_EQ(NSFileManager::defaultManager().displayNameAtPath(file.string()), u"Schreiber");
  // The stored form's application name is the entry's ID.
  EXPECT_EQ(
      ustr::stringByDeletingPathExtension(ustr::lastPathComponent(ustr::fromUtf8(file.string()))),
      u"org.example.Editor");

  // The same through the identifier, and through a URL.
  BundleRef byId = NSBundle::bundleWithIdentifier(u"org.example.Editor");
  ASSERT_TRUE(byId);
  EXPECT_EQ(byId->bundlePath(), file.string());
  EXPECT_TRUE(NSBundle::bundleWithURL(CFURL::fileURLWithPath(file.string())));
}

TEST(DesktopEntry, WhatIsNoInstalledApplication) {
  TempHome home;
  fs::path apps = home.data() / "applications";
  struct {
    const char* name;
    const char* body;
  } cases[] = {
      {"link.desktop", "Type=Link\nName=Notes\nURL=file:///tmp/notes\n"},
      {"hidden.desktop", "Type=Application\nName=Gone\nExec=true\nHidden=true\n"},
      {"uninstalled.desktop", "Type=Application\nName=Missing\nExec=true\nTryExec=no-such-tool\n"},
      {"no-program.desktop", "Type=Application\nName=Missing\nExec=no-such-tool --x\n"},
      {"broken.desktop", "Name=No group\n"},
      {"notes.txt", "Type=Application\nName=Text\nExec=true\n"},
  };
  for (const auto& c : cases) {
    fs::path file = apps / c.name;
    fs_test::writeFile(
        file,
        std::string(c.name == std::string("broken.desktop") ? "" : "[Desktop Entry]\n") + c.body);
    EXPECT_FALSE(NSBundle::bundleWithPath(file.string())) << c.name;
    EXPECT_FALSE(desktop_entries::applicationAtPath(file.string())) << c.name;
    // Not an application: its file name, as for any file.
    EXPECT_EQ(NSFileManager::defaultManager().displayNameAtPath(file.string()),
              ustr::fromUtf8(c.name));
  }
  EXPECT_TRUE(desktop_entries::installedApplications().empty());
  EXPECT_FALSE(NSBundle::bundleWithIdentifier(u"hidden"));
  EXPECT_FALSE(NSBundle::bundleWithPath((apps / "gone.desktop").string()));
}

TEST(DesktopEntry, InstalledApplicationsInSearchOrderWithEarlierIdsMaskingLaterOnes) {
  TempHome home;
  fs::path user = home.data() / "applications";
  fs::path system = home.dataDirs() / "applications";
  writeEntry(user / "org.example.Mine.desktop", "Type=Application\nName=Mine\nExec=true\n");
  writeEntry(system / "org.example.Mine.desktop", "Type=Application\nName=System's\nExec=true\n");
  // The user deleted a system application.
  writeEntry(user / "org.example.Removed.desktop",
             "Type=Application\nName=R\nExec=true\nHidden=1\n");
  writeEntry(system / "org.example.Removed.desktop", "Type=Application\nName=R\nExec=true\n");
  writeEntry(system / "kde" / "konsole.desktop", "Type=Application\nName=Konsole\nExec=true\n");
  writeEntry(system / "helper.desktop",
             "Type=Application\nName=Helper\nExec=true\nNoDisplay=true\n");
  writeEntry(system / ".hidden-folder" / "x.desktop", "Type=Application\nName=X\nExec=true\n");

  std::vector<std::string> ids;
  std::vector<bool> shown;
  for (const DesktopEntry& entry : desktop_entries::installedApplications()) {
    ids.push_back(entry.id);
    shown.push_back(entry.shown);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"org.example.Mine", "helper", "kde-konsole"}));
  EXPECT_EQ(shown, (std::vector<bool>{true, false, true}));

  EXPECT_EQ(NSBundle::bundleWithIdentifier(u"org.example.Mine")->bundlePath(),
            (user / "org.example.Mine.desktop").string());
  EXPECT_FALSE(NSBundle::bundleWithIdentifier(u"org.example.Removed"));
  BundleRef konsole = NSBundle::bundleWithIdentifier(u"kde-konsole");
  ASSERT_TRUE(konsole);
  EXPECT_EQ(text(konsole->bundleIdentifier()), "kde-konsole");
  EXPECT_EQ(text(NSBundle::bundleWithPath((system / "kde" / "konsole.desktop").string())
                     ->bundleIdentifier()),
            "kde-konsole");

  // An application bundle with the identifier comes first.
  fs_test::writeFile(home.home() / "Applications" / "Mine.app" / "Contents" / "Info.plist",
                     "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                     "<string>org.example.Mine</string></dict></plist>");
  EXPECT_EQ(NSBundle::bundleWithIdentifier(u"org.example.Mine")->bundlePath(),
            (home.home() / "Applications" / "Mine.app").string());
}

TEST(DesktopEntry, TheProgramAnExecLineStarts) {
  TempHome home;
  ScopedVariable path("PATH", "/usr/bin:/bin");
  std::string truePath = realPathOf("/usr/bin/true");
  fs::path script = home.root() / "run-editor";
  fs_test::writeFile(script, "#!/bin/sh\nexec true \"$@\"\n");
  fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  struct {
    std::string exec;
    std::string tryExec;
    std::string executable;
    std::vector<std::string> programs;
    std::vector<std::string> arguments;
  } cases[] = {
      {"true --new-window %U", "", "/usr/bin/true", {truePath}, {"--new-window"}},
      {"env LANG=C GDK_BACKEND=x11 true --x=%f --y", "", "/usr/bin/true", {truePath}, {"--y"}},
      {"sh -c \"exec true --quiet\"", "", "/usr/bin/true", {truePath}, {"--quiet"}},
      {"\"/usr/bin/true\" 100%% %i %c", "", "/usr/bin/true", {truePath}, {"100%"}},
      // A script given to an interpreter is the application, not the interpreter.
      {"sh " + script.string() + " --late", "", script.string(), {script.string()}, {"--late"}},
      // A wrapper in Exec, the program itself in TryExec.
      {script.string() + " %F", "true", script.string(), {script.string(), truePath}, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    fs::path file = home.data() / "applications" / ("case" + std::to_string(n++) + ".desktop");
    writeEntry(file, "Type=Application\nName=Case\nExec=" + c.exec + "\n" +
                         (c.tryExec.empty() ? "" : "TryExec=" + c.tryExec + "\n"));
    auto entry = desktop_entries::applicationAtPath(file.string());
    ASSERT_TRUE(entry) << c.exec;
    EXPECT_EQ(entry->executable, c.executable) << c.exec;
    EXPECT_EQ(entry->programs, c.programs) << c.exec;
    EXPECT_EQ(entry->arguments, c.arguments) << c.exec;
  }
}

}  // namespace
