// Starting the private desktop and the fixture editors, and reading elements through the service.
#include "accessibility/tests/atspi_desktop_fixture.h"

#include <filesystem>
#include <fstream>

#include <optional>

#include "accessibility/atspi/atspi_desktop.h"
#include "desktop/desktop_services.h"
#include "testing/process.h"

namespace atspi_testing {
namespace {

// Runs one private desktop session for the whole program, starts fixture editors in it and reads
// their elements through the accessibility API. The session, the backend and the pair of editors
// are shared state, so startDesktop must succeed before anything is launched, focused or typed. A
// launch counts as done once the editor has written its ready file and a hit test finds its text
// area. Readers build on attribute(), which turns a failed request into null.
std::unique_ptr<testing_support::DesktopSession> gDesktop;
// The AT-SPI backend, for as long as the desktop runs. Never destroyed: a program that ends without
// stopping the desktop would otherwise restore services into statics already gone.
std::optional<ScopedDesktopServices>& services() {
  static auto* held = new std::optional<ScopedDesktopServices>;
  return *held;
}
// Counts launches by both launch functions and is not reset by stopDesktop, so each ready file
// gets a new name (editor-1.ready, editor-2.ready). A reused name would let an older editor's file
// end the wait at once.
int gEditorCount = 0;

}  // namespace

// Also used as a parameterized test's name, where GoogleTest takes only letters, digits and
// underscores.
const char* toolkitName(Toolkit toolkit) { return toolkit == Toolkit::gtk ? "GTK" : "Qt"; }

// The accessible name expected of an editor started directly; one started through its entry is
// expected to have entryIdOf() as its title.
std::u16string applicationTitle(Toolkit toolkit) {
  return toolkit == Toolkit::gtk ? u"fixture-editor-gtk" : u"fixture-editor-qt";
}

// A call while the desktop runs returns the same session and ignores the options, which take
// effect only when a session is started. After a failed start gDesktop stays null, so a later call
// tries again.
testing_support::DesktopSession* startDesktop(std::string* error,
                                              const AtspiBackendOptions& options) {
  if (gDesktop) return gDesktop.get();
  gDesktop = testing_support::DesktopSession::start(error);
  if (!gDesktop) return nullptr;
  gDesktop->enter();
  services().emplace(DesktopServices{.accessibility = makeAtspiBackend(options)});
  return gDesktop.get();
}

// Null before a successful start and after stopDesktop. The session stays owned here, so a pointer
// kept across stopDesktop dangles.
testing_support::DesktopSession* desktop() { return gDesktop.get(); }

// Does nothing when no desktop runs, and a later startDesktop begins a new session.
void stopDesktop() {
  // The backend goes first, while its bus is still there.
  services().reset();
  gDesktop.reset();
}

namespace {
// Where an editor shows and how large, and the file it writes once its text area answers.
void appendPlacement(int x, int y, const Editor& editor, const std::filesystem::path& ready,
                     std::vector<std::string>* argv) {
  // The size is read from the editor, so callers set it before launching; the position comes
  // separately because it is stored in the editor only after the launch.
  argv->insert(argv->end(), {"--x", std::to_string(x), "--y", std::to_string(y), "--width",
                             std::to_string(editor.width), "--height",
                             std::to_string(editor.height), "--ready-file", ready.string()});
}
}  // namespace

// Each of the two waits may take 30 seconds. When one times out the process has already been
// started and editor->pid is set, so the caller can still stop it.
bool launchEditor(Toolkit toolkit, int x, int y, Editor* editor, std::string* error,
                  const std::string& textFile, const std::vector<std::string>& extraArguments) {
  std::string program = toolkit == Toolkit::gtk ? FIXTURE_EDITOR_GTK : FIXTURE_EDITOR_QT;
  auto ready = gDesktop->folder() / ("editor-" + std::to_string(++gEditorCount) + ".ready");
  std::vector<std::string> argv = {program};
  appendPlacement(x, y, *editor, ready, &argv);
  if (!textFile.empty()) {
    argv.push_back("--text-file");
    argv.push_back(textFile);
  }
  argv.insert(argv.end(), extraArguments.begin(), extraArguments.end());
  pid_t pid = gDesktop->launch(argv, {}, error);
  if (pid < 0) return false;
  // Stored before the waits, since areaPoint() below takes no arguments and relies on the editor's
  // own fields.
  editor->toolkit = toolkit;
  editor->pid = pid;
  editor->x = x;
  editor->y = y;
  // With an error code, exists() reports a failure as false instead of throwing out of the
  // polling.
  std::error_code ec;
  if (!testing_support::waitUntil([&] { return std::filesystem::exists(ready, ec); },
                                  std::chrono::seconds(30))) {
    if (error) *error = std::string(toolkitName(toolkit)) + " editor did not start";
    return false;
  }
  // The window is on screen; its accessible tree may take a moment longer.
  if (!waitForElementAt(editor->areaPoint(), kAXTextAreaRole, std::chrono::seconds(30))) {
    if (error) *error = std::string(toolkitName(toolkit)) + " editor's text area is not accessible";
    return false;
  }
  return true;
}

// Must equal the entry's file name without ".desktop", which launchEditorThroughEntry builds from
// it.
std::string entryIdOf(Toolkit toolkit) {
  return toolkit == Toolkit::gtk ? "org.deskcraft.FixtureEditorGtk"
                                 : "org.deskcraft.FixtureEditorQt";
}

// Writes a wrapper script and a desktop entry that runs it, then starts the editor through the
// entry or by running the same words directly. Because of the wrapper, the program named in Exec
// is not the executable the process ends up with, so a title has to come from other evidence, such
// as the launcher's record or the window class.
bool launchEditorThroughEntry(Toolkit toolkit, int x, int y, EntryLauncher launcher, Editor* editor,
                              std::string* entryPath, std::string* error) {
  namespace fs = std::filesystem;
  const bool gtk = toolkit == Toolkit::gtk;
  const std::string id = entryIdOf(toolkit);
  const std::string windowClass = gtk ? "FixtureEditorGtk" : "FixtureEditorQt";
  fs::path wrapper = gDesktop->folder() / ("run-" + id);
  // The shell's exec keeps the process ID, so a directly launched pid is the editor's own, and
  // "$@" passes the arguments on unsplit. The temporary stream closes at the end of the statement,
  // so the script is complete before it runs.
  std::ofstream(wrapper) << "#!/bin/sh\nexec '" << (gtk ? FIXTURE_EDITOR_GTK : FIXTURE_EDITOR_QT)
                         << "' \"$@\"\n";
  fs::permissions(wrapper, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  auto ready = gDesktop->folder() / ("editor-" + std::to_string(++gEditorCount) + ".ready");
  std::vector<std::string> argv = {wrapper.string(), gtk ? "--class=" + windowClass : "-name"};
  appendPlacement(x, y, *editor, ready, &argv);
  // GTK takes the class in one word, Qt as the word after "-name". Index 2 is right behind that
  // option: wrapper, -name, FixtureEditorQt, --x and so on. This must precede the building of
  // exec.
  if (!gtk) argv.insert(argv.begin() + 2, windowClass);
  std::string exec;
  for (const std::string& word : argv) exec += (exec.empty() ? "" : " ") + ("\"" + word + "\"");
  fs::path entry =
      fs::path(gDesktop->environment().at("XDG_DATA_HOME")) / "applications" / (id + ".desktop");
  fs::create_directories(entry.parent_path());
  // A second launch for the same toolkit overwrites this file with its own position and ready
  // file. %U is written only here, since a direct launch has no launcher to expand it.
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Fixture Editor ("
                       << toolkitName(toolkit) << ")\nExec=" << exec
                       << " %U\nStartupWMClass=" << windowClass << "\n";
  if (entryPath) *entryPath = entry.string();
  pid_t pid = launcher == EntryLauncher::glib ? gDesktop->launchEntry(entry.string(), {}, error)
                                              : gDesktop->launch(argv, {}, error);
  if (pid < 0) return false;
  editor->toolkit = toolkit;
  editor->pid = pid;
  editor->x = x;
  editor->y = y;
  std::error_code ec;
  if (!testing_support::waitUntil([&] { return fs::exists(ready, ec); },
                                  std::chrono::seconds(30)) ||
      !waitForElementAt(editor->areaPoint(), kAXTextAreaRole, std::chrono::seconds(30))) {
    if (error) *error = std::string(toolkitName(toolkit)) + " editor did not start through " + id;
    return false;
  }
  return true;
}

std::u16string applicationTitleOf(const AXUIElementRef& element) {
  AXUIElementRef current = element;
  for (int depth = 0; current && depth < 64; ++depth) {
    if (role(current) == kAXApplicationRole) return stringAttribute(current, kAXTitleAttribute);
    current = cf::as<AXUIElement>(attribute(current, kAXParentAttribute));
  }
  return u"<no application>";
}

// Null stands for any failure; pass rc to learn which. It is written on success too.
CFTypeRef attribute(const AXUIElementRef& element, const char16_t* name, AXError* rc) {
  CFTypeRef value;
  AXError result = AXUIElementCopyAttributeValue(element, name, &value);
  if (rc) *rc = result;
  return result == kAXErrorSuccess ? value : nullptr;
}

std::u16string stringAttribute(const AXUIElementRef& element, const char16_t* name) {
  auto text = cf::as<CFString>(attribute(element, name));
  return text ? text->value() : u"<none>";
}

std::u16string role(const AXUIElementRef& element) {
  return stringAttribute(element, kAXRoleAttribute);
}

std::optional<CFRange> rangeAttribute(const AXUIElementRef& element) {
  CFRange range;
  if (!AXValueGetValue(attribute(element, kAXSelectedTextRangeAttribute), kAXValueCFRangeType,
                       &range)) {
    return std::nullopt;
  }
  return range;
}

AXUIElementRef elementAt(CGPoint point, AXError* rc) {
  AXUIElementRef result;
  AXError code =
      AXUIElementCopyElementAtPosition(AXUIElementCreateSystemWide(), static_cast<float>(point.x),
                                       static_cast<float>(point.y), &result);
  if (rc) *rc = code;
  return code == kAXErrorSuccess ? result : nullptr;
}

// Keeps asking until the role matches, because a hit may be another element while the tree is
// still being built. Returns null on timeout.
AXUIElementRef waitForElementAt(CGPoint point, const char16_t* wanted,
                                std::chrono::milliseconds timeout) {
  AXUIElementRef found;
  testing_support::waitUntil(
      [&] {
        AXUIElementRef hit = elementAt(point);
        if (hit && role(hit) == wanted) found = hit;
        return found != nullptr;
      },
      timeout);
  return found;
}

bool focusWindow(const Editor& editor) {
  std::string windows;
  if (gDesktop->run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(editor.pid)},
                    &windows) != 0) {
    return false;
  }
  // xdotool prints one window per line; without a line break, find() gives npos and the whole text
  // is taken.
  std::string first = windows.substr(0, windows.find('\n'));
  return !first.empty() && gDesktop->run({"xdotool", "windowfocus", "--sync", first}) == 0;
}

// Keys go to whichever window has the keyboard, so call focusWindow first. At 40 ms a key, 100
// characters take about 4 seconds.
bool type(const std::string& text) {
  return gDesktop->run({"xdotool", "type", "--delay", "40", text}) == 0;
}

namespace {
Editor gBothEditors[2];
}  // namespace

// Stops at the first failure, leaving that step's error. The windows start 600 pixels apart; a
// wider first editor would reach under the second and could upset hit tests.
bool startDesktopWithBothEditors(std::string* error, const AtspiBackendOptions& options) {
  return startDesktop(error, options) &&
         launchEditor(Toolkit::gtk, 20, 20, &gBothEditors[0], error) &&
         launchEditor(Toolkit::qt, 620, 20, &gBothEditors[1], error);
}

const Editor& editorOf(Toolkit toolkit) { return gBothEditors[toolkit == Toolkit::gtk ? 0 : 1]; }

// Returns exactly the requested number of ASCII characters. The first space at column 72 or later
// becomes a line break: index 72 is the "s" of "jumps", so the first break falls at index 73.
std::string sampleText(std::size_t characters) {
  static const char kWords[] = "the quick brown fox jumps over the lazy dog and ";
  std::string text;
  text.reserve(characters);
  std::size_t column = 0;
  while (text.size() < characters) {
    // The -1 leaves out the terminating null, so the 48 characters repeat seamlessly. A line break
    // replaces a space, which keeps the index in step.
    char c = kWords[text.size() % (sizeof kWords - 1)];
    if (column >= 72 && c == ' ') {
      c = '\n';
      column = 0;
    } else {
      ++column;
    }
    text.push_back(c);
  }
  return text;
}

}  // namespace atspi_testing
