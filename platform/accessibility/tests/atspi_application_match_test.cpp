// SPDX-License-Identifier: GPL-3.0-or-later
// Matching a process to an installed desktop entry, on facts given by hand: each kind of evidence
// the desktop gives, which one wins, and what matches nothing.
#include <gtest/gtest.h>

#include "desktop/linux/atspi/application_match.h"

namespace {

using app_match::ProcessFacts;
using app_match::WindowIdentity;

// Looks up applications in a fixed table of installed entries by hand-made facts, in three steps:
// a unit name to candidate IDs, process facts to one entry ID, and process facts to a title. Each
// test walks a local table of cases and uses EXPECT, so one failing row is reported with its label
// and the rest still run. The matching and title tests share kInstalled, which is const, so no
// case can affect another. An entry built with only an ID and programs has no arguments, no window
// class, and is shown in menus.
DesktopEntry entry(std::string id, std::vector<std::string> programs,
                   std::vector<std::string> arguments = {}, std::string wmClass = "",
                   bool shown = true) {
  DesktopEntry e;
  e.id = std::move(id);
  // Read from e.id because id has just been moved from. "featherpad" gives
  // /usr/share/applications/featherpad.desktop, the very path that the launchedEntry case below
  // passes in, so the two must change together.
  e.path = "/usr/share/applications/" + e.id + ".desktop";
  e.programs = std::move(programs);
  e.arguments = std::move(arguments);
  e.startupWMClass = std::move(wmClass);
  e.shown = shown;
  return e;
}

const std::vector<DesktopEntry> kInstalled = {
    entry("org.gnome.TextEditor", {"/usr/bin/gnome-text-editor"}),
    entry("org.gnome.Terminal", {"/usr/bin/gnome-terminal"}),
    entry("gnome-terminal-preferences", {"/usr/bin/gnome-terminal"}, {"--preferences"}),
    entry("firefox-esr", {"/usr/lib/firefox-esr/firefox-esr.sh"}, {}, "Firefox-esr"),
    entry("org.xfce.mousepad", {"/usr/bin/mousepad"}),
    entry("org.xfce.mousepad-settings", {"/usr/bin/mousepad"}, {"--preferences"}),
    entry("featherpad", {"/usr/bin/featherpad"}),
    entry("kde-konsole", {"/usr/bin/konsole"}),
    // A wrapper script in Exec, with the program it runs in TryExec.
    entry("org.example.Wrapped", {"/opt/wrapped/run.sh", "/opt/wrapped/bin/wrapped"}),
    // A wrapper script in Exec and nothing else: only the script itself is known.
    entry("org.example.Scripted", {"/opt/scripted/start"}),
    // The same program twice, once for menus and once hidden from them.
    entry("viewer-handler", {"/usr/bin/viewer"}, {}, "", false),
    entry("viewer", {"/usr/bin/viewer"}),
    entry("python3.11", {"/usr/bin/python3.11"}, {}, "", false),
    // An office suite: one program, one entry per component, each window of its component's
    // class; its helper windows are of a class no entry names.
    entry("libreoffice-startcenter", {"/usr/lib/libreoffice/program/soffice"}, {},
          "libreoffice-startcenter"),
    entry("libreoffice-writer", {"/usr/lib/libreoffice/program/soffice"}, {"--writer"},
          "libreoffice-writer"),
    entry("libreoffice-calc", {"/usr/lib/libreoffice/program/soffice"}, {"--calc"},
          "libreoffice-calc"),
};

TEST(ApplicationMatch, UnitNamesOfLaunchedApplications) {
  struct {
    const char* unit;
    std::vector<std::string> ids;
  } cases[] = {
      {"app-gnome-org.gnome.TextEditor-3391.scope",
       {"org.gnome.TextEditor", "gnome-org.gnome.TextEditor"}},
      {"app-org.kde.kate-4a1e9c.scope", {"org.kde.kate"}},
      {"app-gnome-gnome\\x2dterminal\\x2dpreferences-12.scope",
       {"gnome-terminal-preferences", "gnome-gnome-terminal-preferences"}},
      {"app-gnome-org.gnome.Terminal@ab12.service",
       {"org.gnome.Terminal", "gnome-org.gnome.Terminal"}},
      {"app-org.gnome.Terminal.service", {"org.gnome.Terminal"}},
      {"app-flatpak-org.gimp.GIMP-5511.scope", {"org.gimp.GIMP", "flatpak-org.gimp.GIMP"}},
      {"gnome-launched-firefox-esr.desktop-2291.scope", {"firefox-esr"}},
      {"app-nosuffix.scope", {}},
      {"vte-spawn-0c4e.scope", {}},
      {"user@1000.service", {}},
      {"app.slice", {}},
      {"session-2.scope", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app_match::applicationIdsOfUnit(c.unit), c.ids) << c.unit;
  }
}

TEST(ApplicationMatch, EachKindOfEvidenceAndWhatMatchesNothing) {
  const std::string scopes = "/user.slice/user-1000.slice/user@1000.service/app.slice/";
  struct {
    const char* what;
    ProcessFacts facts;
    std::optional<std::string> id;
  } cases[] = {
      {"scope name",
       {.cgroup = scopes + "app-gnome-org.gnome.TextEditor-3391.scope"},
       "org.gnome.TextEditor"},
      {"service name, escaped ID",
       {.cgroup = scopes + "app-gnome-gnome\\x2dterminal\\x2dpreferences@1.service"},
       "gnome-terminal-preferences"},
      {"scope naming no installed entry, nothing else known",
       {.cgroup = scopes + "app-gnome-org.example.Gone-1.scope"},
       std::nullopt},
      {"the entry its launcher named",
       {.launchedEntry = "/usr/share/applications/featherpad.desktop"},
       "featherpad"},
      {"GTK application ID",
       {.windows = {WindowIdentity{"org.xfce.mousepad", "mousepad", "Mousepad"}}},
       "org.xfce.mousepad"},
      {"window class with StartupWMClass",
       {.windows = {WindowIdentity{"", "Navigator", "Firefox-esr"}},
        .executable = "/usr/lib/firefox-esr/firefox-esr"},
       "firefox-esr"},
      {"window class equal to the ID, whatever its case",
       {.windows = {WindowIdentity{"", "featherpad", "FeatherPad"}}},
       "featherpad"},
      {"executable",
       {.executable = "/usr/bin/gnome-text-editor", .arguments = {"notes.txt"}},
       "org.gnome.TextEditor"},
      {"executable whose entries differ by their arguments",
       {.executable = "/usr/bin/mousepad", .arguments = {"--preferences"}},
       "org.xfce.mousepad-settings"},
      {"executable started without the other entry's arguments",
       {.executable = "/usr/bin/mousepad", .arguments = {"/tmp/a.txt"}},
       "org.xfce.mousepad"},
      {"executable behind a wrapper script in Exec, named in TryExec",
       {.executable = "/opt/wrapped/bin/wrapped"},
       "org.example.Wrapped"},
      {"the wrapper script itself, run by its interpreter",
       {.executable = "/usr/bin/dash", .script = "/opt/scripted/start"},
       "org.example.Scripted"},
      {"what a wrapper script started, with nothing to tell",
       {.executable = "/opt/scripted/bin/real"},
       std::nullopt},
      {"a script that no entry runs is not its interpreter's entry",
       {.executable = "/usr/bin/python3.11", .script = "/home/u/tool.py"},
       std::nullopt},
      {"of two entries of one program, the one that menus show",
       {.executable = "/usr/bin/viewer"},
       "viewer"},
      {"the scope before what the windows and the executable say",
       {.cgroup = scopes + "app-gnome-org.gnome.Terminal-7.scope",
        .windows = {WindowIdentity{"org.xfce.mousepad", "", ""}},
        .executable = "/usr/bin/mousepad"},
       "org.gnome.Terminal"},
      {"the window's ID before the executable",
       {.windows = {WindowIdentity{"org.gnome.TextEditor", "", ""}},
        .executable = "/usr/bin/mousepad"},
       "org.gnome.TextEditor"},
      {"a child that inherited no launcher's record, in no application unit",
       {.cgroup = scopes + "vte-spawn-0c4e.scope", .executable = "/usr/bin/vim"},
       std::nullopt},
      {"nothing known", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app_match::matchingEntry(c.facts, kInstalled), c.id) << c.what;
  }
}

TEST(ApplicationMatch, TheTitleOfABundleIsItsNameBeforeAnyEntry) {
  struct {
    ProcessFacts facts;
    std::optional<std::string> title;
  } cases[] = {
      {{.executable = "/home/u/Applications/Editor.app/Contents/Linux/Editor"}, "Editor"},
      {{.executable = "/usr/bin/gjs", .script = "/opt/Notes.app/Contents/Linux/notes.js"}, "Notes"},
      {{.cgroup = "/app.slice/app-gnome-featherpad-1.scope",
        .executable = "/opt/My Tools.app/Contents/Linux/tool"},
       "My Tools"},
      {{.executable = "/opt/Editor.app/Contents/Resources/helper"}, std::nullopt},
      {{.executable = "/opt/.app/Contents/Linux/x"}, std::nullopt},
      {{.executable = "/usr/bin/featherpad"}, "featherpad"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app_match::applicationTitle(c.facts, nullptr, kInstalled), c.title)
        << c.facts.executable;
    // A bundle still names it when one of its windows, naming an entry, has the keyboard.
    WindowIdentity focused{"", "featherpad", "FeatherPad"};
    if (c.title && *c.title != "featherpad") {
      EXPECT_EQ(app_match::applicationTitle(c.facts, &focused, kInstalled), c.title)
          << c.facts.executable;
    }
  }
}

// One process, the windows of several entries: the window that holds the keyboard names the
// application; what the process says only counts when that window names no entry.
TEST(ApplicationMatch, TheFocusedWindowNamesTheApplicationBeforeTheProcess) {
  const WindowIdentity startCenter{"", "libreoffice", "libreoffice-startcenter"};
  const WindowIdentity writer{"", "libreoffice", "libreoffice-writer"};
  const WindowIdentity calc{"", "libreoffice", "libreoffice-calc"};
  const WindowIdentity helper{"", "soffice", "Soffice"};
  // Started from the start center's entry, which its first window also names.
  const ProcessFacts suite{
      .cgroup = "/app.slice/app-gnome-libreoffice\\x2dstartcenter-4.scope",
      .launchedEntry = "/usr/share/applications/libreoffice-startcenter.desktop",
      .windows = {startCenter, writer, calc},
      .executable = "/usr/lib/libreoffice/program/soffice"};
  struct {
    const char* what;
    ProcessFacts facts;
    std::optional<WindowIdentity> focused;
    std::optional<std::string> title;
  } cases[] = {
      {"the word processor's window", suite, writer, "libreoffice-writer"},
      {"the spreadsheet's window", suite, calc, "libreoffice-calc"},
      {"the start center's window", suite, startCenter, "libreoffice-startcenter"},
      {"a window mapped after the process was first looked at",
       {.launchedEntry = suite.launchedEntry,
        .windows = {startCenter},
        .executable = suite.executable},
       calc,
       "libreoffice-calc"},
      {"a helper window names nothing: the process's unit", suite, helper,
       "libreoffice-startcenter"},
      {"no window of the process has the keyboard: the process's unit", suite, std::nullopt,
       "libreoffice-startcenter"},
      {"the window's application ID before its class",
       {.executable = "/usr/bin/mousepad"},
       WindowIdentity{"org.gnome.TextEditor", "mousepad", "Mousepad"},
       "org.gnome.TextEditor"},
      {"the window's class against StartupWMClass before the launcher's record",
       {.launchedEntry = "/usr/share/applications/featherpad.desktop"},
       WindowIdentity{"", "Navigator", "Firefox-esr"},
       "firefox-esr"},
      {"the window's class against the ID, whatever its case",
       {.executable = "/usr/bin/mousepad"},
       WindowIdentity{"", "featherpad", "FeatherPad"},
       "featherpad"},
      {"a window and a process that name nothing",
       {.executable = "/usr/bin/vim"},
       helper,
       std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app_match::applicationTitle(c.facts, c.focused ? &*c.focused : nullptr, kInstalled),
              c.title)
        << c.what;
  }
}

}  // namespace
