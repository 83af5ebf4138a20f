// SPDX-License-Identifier: GPL-3.0-or-later
// Window restoration: frames and visibility back at relaunch, the state file's damage and
// interrupted saves, the save rate during a drag, and the restoration blocker's locked folder
// (as an unprivileged owner, since root ignores permission bits).
#include "appkit/window_restoration.h"

#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "foundation/log.h"
#include "foundation/plist.h"
#include "fs_fixture.h"
#include "testing/desktop_session.h"
#include "testing/process.h"

namespace fs = std::filesystem;

namespace {

constexpr char kIdentifier[] = "org.deskcraft.RestorationTest";

fs::path stateFolder() {
  return fs::path(std::getenv("XDG_DATA_HOME")) / "Library" / "Saved Application State" /
         (std::string(kIdentifier) + ".savedState");
}
fs::path stateFile() { return stateFolder() / kNSWindowStateFileName; }

void settle(int ms = 50) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

std::unique_ptr<QWidget> makeWindow(const char* name, QRect frame = QRect(120, 90, 300, 200)) {
  auto window = std::make_unique<QWidget>();
  window->setObjectName(QString::fromLatin1(name));
  window->setGeometry(frame);
  return window;
}

// One run of the application: its windows, followed by a restoration.
struct AppRun {
  std::unique_ptr<QWidget> main = makeWindow("mainWindow");
  std::unique_ptr<QWidget> other = makeWindow("otherWindow", QRect(400, 300, 200, 150));
  WindowRestoration restoration{kIdentifier};
  AppRun() {
    restoration.addWindow(main.get());
    restoration.addWindow(other.get());
  }
};

class WindowRestorationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    fs::remove_all(stateFolder(), ec);
  }
};

TEST_F(WindowRestorationTest, FramesAndVisibilityComeBackAtRelaunch) {
  {
    AppRun run;
    run.main->show();
    run.other->show();
    settle();
    run.main->setGeometry(210, 130, 420, 260);
    run.other->hide();  // closed at quit
    run.main->activateWindow();
    settle();
    ASSERT_TRUE(run.restoration.save()) << run.restoration.lastError();
  }
  AppRun relaunch;
  std::vector<QWidget*> applied = relaunch.restoration.restore();
  EXPECT_EQ(applied.size(), 2u);
  EXPECT_EQ(relaunch.main->geometry(), QRect(210, 130, 420, 260));
  EXPECT_TRUE(relaunch.main->isVisible());
  EXPECT_FALSE(relaunch.other->isVisible());
  auto state = cf::as<CFDictionary>(plist::parse(fs_test::readFile(stateFile())));
  ASSERT_TRUE(state);
  EXPECT_EQ(cf::describe(state->valueForKey(u"FrontWindow")), u"mainWindow");
}

TEST_F(WindowRestorationTest, AMinimisedWindowComesBackMinimisedWithItsFrame) {
  {
    auto window = makeWindow("mainWindow", QRect(140, 110, 350, 240));
    WindowRestoration restoration(kIdentifier);
    restoration.addWindow(window.get());
    window->show();
    settle();
    window->showMinimized();
    settle();
    ASSERT_TRUE(window->isMinimized());
    ASSERT_TRUE(restoration.save());
  }
  auto window = makeWindow("mainWindow");
  WindowRestoration restoration(kIdentifier);
  restoration.addWindow(window.get());
  ASSERT_EQ(restoration.restore().size(), 1u);
  EXPECT_TRUE(window->isMinimized());
  window->showNormal();
  settle();
  EXPECT_EQ(window->geometry(), QRect(140, 110, 350, 240));
}

TEST_F(WindowRestorationTest, NonRestorableWindowsAreNeitherSavedNorRestored) {
  auto alert = makeWindow("alertWindow");
  alert->setProperty("restorable", false);
  WindowRestoration restoration(kIdentifier);
  restoration.addWindow(alert.get());
  alert->show();
  ASSERT_TRUE(restoration.save());
  EXPECT_EQ(fs_test::readFile(stateFile()).find("alertWindow"), std::string::npos);
  EXPECT_TRUE(restoration.restore().empty());
}

std::string stateWithFrame(QRect saved) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
         "<key>Windows</key><dict><key>mainWindow</key><dict><key>Frame</key><array>"
         "<integer>" +
         std::to_string(saved.x()) + "</integer><integer>" + std::to_string(saved.y()) +
         "</integer><integer>" + std::to_string(saved.width()) + "</integer><integer>" +
         std::to_string(saved.height()) +
         "</integer></array><key>Visible</key><true/></dict></dict></dict></plist>";
}

// The fault: a frame of 1,000,000 x 1,000,000 that touched the screen came back as it was.
TEST_F(WindowRestorationTest, ARestoredFrameIsFittedInsideTheScreens) {
  fs::create_directories(stateFolder());
  QRect screen = QGuiApplication::primaryScreen()->geometry();
  struct {
    const char* name;
    QRect saved;
  } cases[] = {
      {"saved on a screen that has gone, far right", QRect(6000, 4000, 300, 200)},
      {"saved far up-left, larger than the screen", QRect(-9000, -7000, 5000, 4000)},
      {"a giant frame over the screen", QRect(0, 0, 1000000, 1000000)},
      {"a giant frame reaching in from outside", QRect(-500000, -500000, 1000000, 1000000)},
      {"hanging off the right edge", QRect(screen.right() - 100, 40, 300, 200)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs_test::writeFile(stateFile(), stateWithFrame(c.saved));
    AppRun run;
    ASSERT_EQ(run.restoration.restore().size(), 1u);
    // The platform's own frame margins may push it a few pixels out, never more.
    QRect restored = run.main->geometry();
    EXPECT_TRUE(screen.adjusted(0, 0, 8, 8).contains(restored))
        << restored.x() << "," << restored.y() << " " << restored.width() << "x"
        << restored.height();
  }
  // One that lies on the screen stays exactly where it was.
  QRect inside(screen.x() + 30, screen.y() + 40, 300, 200);
  fs_test::writeFile(stateFile(), stateWithFrame(inside));
  AppRun run;
  ASSERT_EQ(run.restoration.restore().size(), 1u);
  EXPECT_EQ(run.main->geometry(), inside);
}

// The fault: a restoration folder that was a link or an alias was read, written and cleaned
// through, so a file in Documents was read as window state and a neighbour of it deleted.
TEST_F(WindowRestorationTest, ALinkOrAnAliasInPlaceOfTheFolderIsNeverFollowed) {
  const fs::path data = std::getenv("XDG_DATA_HOME");
  const fs::path documents = data.parent_path() / "Documents";
  const fs::path saved = stateFolder().parent_path();
  auto alias = [](const fs::path& target) {
    return "[Desktop Entry]\nType=Link\nName=alias\nURL=file://" + target.string() + "\n";
  };
  struct {
    const char* name;
    std::function<void()> arrange;
  } cases[] = {
      {"the folder is a link to Documents",
       [&] { fs::create_directory_symlink(documents, stateFolder()); }},
      {"the folder is an alias of Documents",
       [&] { fs_test::writeFile(stateFolder(), alias(documents)); }},
      {"Saved Application State is a link to Documents' parent",
       [&] {
         fs::remove_all(saved);
         fs::create_directories(documents.parent_path() / "elsewhere");
         fs::create_directory_symlink(documents.parent_path() / "elsewhere", saved);
         fs::create_directory_symlink(documents, stateFolder());
       }},
      {"Saved Application State is a link to an empty folder",
       [&] {
         fs::remove_all(saved);
         fs::create_directories(documents.parent_path() / "elsewhere");
         fs::create_directory_symlink(documents.parent_path() / "elsewhere", saved);
       }},
      {"the state file is a link to a document",
       [&] {
         fs::create_directories(stateFolder());
         fs::create_symlink(documents / kNSWindowStateFileName, stateFile());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(saved, ec);
    fs::remove_all(documents.parent_path() / "elsewhere", ec);
    fs::create_directories(saved);
    // A document that parses as window state, and a neighbour named like a leftover temporary.
    {
      AppRun earlier;
      earlier.main->setGeometry(11, 22, 333, 222);
      earlier.main->show();
      ASSERT_TRUE(earlier.restoration.save());
    }
    fs::remove_all(documents, ec);
    fs::create_directories(documents);
    fs::rename(stateFile(), documents / kNSWindowStateFileName);
    fs_test::writeFile(documents / ".windows.plist.draft", "my draft");
    fs::remove_all(saved, ec);
    fs::create_directories(saved);
    c.arrange();
    std::string document = fs_test::readFile(documents / kNSWindowStateFileName);
    auto elsewhere = [&] {
      std::vector<std::string> names;
      for (fs::directory_iterator it(documents.parent_path() / "elsewhere", ec), end;
           !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
      }
      return names;
    };
    const std::vector<std::string> elsewhereBefore = elsewhere();

    AppRun run;
    std::vector<std::string> logged;
    bool wrote = false;
    {
      LogCapture capture([&](const std::string& line) { logged.push_back(line); });
      EXPECT_TRUE(run.restoration.restore().empty());
      run.main->show();
      wrote = run.restoration.save();
      run.restoration.save();
    }
    EXPECT_EQ(run.main->geometry(), QRect(120, 90, 300, 200));
    EXPECT_EQ(fs_test::readFile(documents / kNSWindowStateFileName), document);
    EXPECT_EQ(fs_test::readFile(documents / ".windows.plist.draft"), "my draft");
    EXPECT_EQ(std::distance(fs::directory_iterator(documents), fs::directory_iterator()), 2);
    EXPECT_EQ(elsewhere(), elsewhereBefore);  // nothing made through a link either
    // In a real folder the link to the document is replaced by a state file of its own; in
    // place of the folder nothing is written, and that is logged once.
    bool realFolder = fs::is_directory(fs::symlink_status(stateFolder())) &&
                      fs::is_directory(fs::symlink_status(saved));
    EXPECT_EQ(wrote, realFolder);
    if (realFolder) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(stateFile())));
    } else {
      EXPECT_EQ(logged.size(), 1u);
    }
  }
}

TEST_F(WindowRestorationTest, DamagedStateMeansDefaultPlacementAndIsReplacedAtNextSave) {
  fs::create_directories(stateFolder());
  std::string good;
  {
    AppRun run;
    run.main->setGeometry(50, 60, 310, 210);
    run.main->show();
    ASSERT_TRUE(run.restoration.save());
    good = fs_test::readFile(stateFile());
  }
  const std::string damaged[] = {
      "",
      good.substr(0, good.size() / 2),  // truncated mid-write by someone else
      "not a property list at all",
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>",
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Windows</key><dict>"
      "<key>mainWindow</key><dict><key>Frame</key><array><string>x</string></array></dict>"
      "</dict></dict></plist>",
  };
  for (const std::string& bytes : damaged) {
    fs_test::writeFile(stateFile(), bytes);
    AppRun run;
    std::vector<std::string> logged;
    {
      LogCapture capture([&](const std::string& line) { logged.push_back(line); });
      EXPECT_TRUE(run.restoration.restore().empty()) << bytes;
    }
    EXPECT_EQ(logged.size(), 1u) << bytes;  // damage is worth a line, unlike a missing file
    EXPECT_EQ(run.main->geometry(), QRect(120, 90, 300, 200)) << bytes;
    ASSERT_TRUE(run.restoration.save());
    EXPECT_TRUE(cf::as<CFDictionary>(plist::parse(fs_test::readFile(stateFile())))) << bytes;
  }
}

TEST_F(WindowRestorationTest, ASaveInterruptedBeforeItsRenameLeavesTheLastGoodState) {
  {
    AppRun run;
    run.main->setGeometry(70, 80, 330, 220);
    run.main->show();
    ASSERT_TRUE(run.restoration.save());
  }
  // What a crash between write and rename leaves: a half-written temporary beside the state.
  fs::path leftover = stateFolder() / ".windows.plist.Ab12Cd";
  fs_test::writeFile(leftover, "<?xml version=\"1.0\"?><plist");
  AppRun relaunch;
  ASSERT_EQ(relaunch.restoration.restore().size(), 2u);
  EXPECT_EQ(relaunch.main->geometry(), QRect(70, 80, 330, 220));
  ASSERT_TRUE(relaunch.restoration.save());
  std::error_code ec;
  EXPECT_FALSE(fs::exists(leftover, ec));
}

TEST_F(WindowRestorationTest, ADragOfTwoHundredMovesWritesAtMostOnceASecond) {
  AppRun run;
  run.main->show();
  ASSERT_TRUE(run.restoration.save());  // the folder exists to be watched
  settle(1100);

  // Each rename moves a uniquely named temporary away: identical events would be merged by
  // inotify, these never are.
  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, stateFolder().c_str(), IN_MOVED_FROM), 0);
  int renames = 0;
  auto count = [&] {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
      for (char* p = buffer; p < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        if (event->len && std::string(event->name).rfind(".windows.plist.", 0) == 0) ++renames;
        p += sizeof(inotify_event) + event->len;
      }
    }
  };
  QElapsedTimer drag;
  drag.start();
  for (int i = 0; i < 200; ++i) {
    run.main->move(100 + i, 100 + i / 2);
    settle(12);
    count();
  }
  double seconds = static_cast<double>(drag.elapsed()) / 1000.0;
  settle(1200);  // the last coalesced write of the drag
  count();
  ::close(watch);
  EXPECT_GE(renames, 1);
  EXPECT_LE(renames, static_cast<int>(seconds + 1.2) + 1) << "over " << seconds << " s";
  // And the last write holds where the drag ended.
  AppRun relaunch;
  relaunch.restoration.restore();
  EXPECT_EQ(relaunch.main->pos(), QPoint(299, 199));
}

// --- The restoration blocker's lock, as the folder's unprivileged owner. ---

// Child: one run that saves `saves` times and prints "saved=<n> logged=<lines> restored=<n>".
fs_test::Child saveAsOwner("save-as-owner", [](const std::vector<std::string>& args) {
  int argc = 1;
  char name[] = "child";
  char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  int logged = 0;
  LogCapture capture([&](const std::string&) { ++logged; });
  AppRun run;
  std::size_t restored = run.restoration.restore().size();
  run.main->show();
  int saves = args.empty() ? 1 : std::stoi(args[0]);
  int saved = 0;
  for (int i = 0; i < saves; ++i) {
    run.main->move(10 + i, 20);
    saved += run.restoration.save() ? 1 : 0;
  }
  std::printf("saved=%d logged=%d restored=%zu\n", saved, logged, restored);
  return 0;
});

class LockedFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs_test::isRoot()) GTEST_SKIP() << "needs root to act as the blocker and as the owner";
    fs_test::chownTree(home_.root(), fs_test::kUnprivilegedUid, fs_test::kUnprivilegedGid);
  }
  std::string runAsOwner(int saves) {
    std::string output;
    EXPECT_EQ(fs_test::runUnprivileged(
                  fs_test::childCommand("save-as-owner", {std::to_string(saves)}), &output),
              0);
    return output;
  }
  // What the blocker does: empties the folder, mode 0674, immutable.
  void lock() {
    for (const auto& item : fs::directory_iterator(stateFolder())) fs::remove_all(item.path());
    fs::permissions(stateFolder(), static_cast<fs::perms>(0674));
    ASSERT_TRUE(fs_test::setInodeFlag(stateFolder(), FS_IMMUTABLE_FL, true));
  }
  void unlock() { ASSERT_TRUE(fs_test::setInodeFlag(stateFolder(), FS_IMMUTABLE_FL, false)); }

  fs_test::TempHome home_;
};

TEST_F(LockedFolderTest, ALockedFolderSavesNothingLogsOnceAndRestoresNothing) {
  EXPECT_EQ(runAsOwner(1), "saved=1 logged=0 restored=0\n");  // launched once before
  EXPECT_EQ(runAsOwner(1), "saved=1 logged=0 restored=2\n");
  lock();
  EXPECT_EQ(runAsOwner(25), "saved=0 logged=1 restored=0\n");
  EXPECT_TRUE(fs::is_empty(stateFolder()));
  EXPECT_EQ(fs_test::immutableFlag(stateFolder()), true);
  EXPECT_EQ(fs_test::permissions(stateFolder()), 0674);
}

TEST_F(LockedFolderTest, AfterUnlockTheFolderItMadeGetsItsOwnerBitsBack) {
  runAsOwner(1);
  lock();
  EXPECT_EQ(runAsOwner(1), "saved=0 logged=1 restored=0\n");
  unlock();
  EXPECT_EQ(runAsOwner(1), "saved=1 logged=1 restored=0\n");  // the repair is logged
  EXPECT_EQ(fs_test::permissions(stateFolder()), 0774);
  EXPECT_EQ(runAsOwner(1), "saved=1 logged=0 restored=2\n");
}

// The blocker run without the right to set the flag leaves mode 0674 alone, which looks just like
// the end of a lock: the application must not undo it.
TEST_F(LockedFolderTest, ALockWithoutTheFlagIsNotTakenForItsEnd) {
  runAsOwner(1);
  fs::permissions(stateFolder(), static_cast<fs::perms>(0674));
  EXPECT_EQ(runAsOwner(3), "saved=0 logged=1 restored=0\n");
  EXPECT_EQ(runAsOwner(3), "saved=0 logged=1 restored=0\n");
  EXPECT_EQ(fs_test::permissions(stateFolder()), 0674);
}

TEST_F(LockedFolderTest, AFolderItDidNotMakeIsNeverRepaired) {
  fs::create_directories(stateFolder());
  fs_test::chownTree(home_.root(), fs_test::kUnprivilegedUid, fs_test::kUnprivilegedGid);
  fs::permissions(stateFolder(), static_cast<fs::perms>(0674));
  EXPECT_EQ(runAsOwner(3), "saved=0 logged=1 restored=0\n");
  EXPECT_EQ(fs_test::permissions(stateFolder()), 0674);
}

// --- On a private X server: a real window system, and a screen smaller than the one the
// window was saved on. ---

// Child, on the desktop's display: "save X Y W H" shows the window there and saves it; "restore"
// restores it. Either writes "x y w h screenW screenH" of the result to the file given last.
fs_test::Child onX("restore-on-x", [](const std::vector<std::string>& args) {
  int argc = 1;
  char name[] = "child";
  char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  QApplication app(argc, argv);
  AppRun run;
  if (args.at(0) == "save") {
    run.main->show();
    settle(200);
    run.main->setGeometry(std::stoi(args.at(1)), std::stoi(args.at(2)), std::stoi(args.at(3)),
                          std::stoi(args.at(4)));
    settle(300);
    if (!run.restoration.save()) return 2;
  } else if (run.restoration.restore().empty()) {
    return 3;
  }
  settle(300);
  QRect frame = run.main->geometry();
  QRect screen = QGuiApplication::primaryScreen()->geometry();
  std::ofstream(args.back()) << frame.x() << " " << frame.y() << " " << frame.width() << " "
                             << frame.height() << " " << screen.width() << " " << screen.height();
  return 0;
});

TEST(WindowRestorationOnX, AFrameSavedOnALargerScreenComesBackOntoTheSmallerOne) {
  using namespace std::chrono_literals;
  testing_support::TemporaryFolder shared("restoration-x-");
  ASSERT_TRUE(shared);
  const std::string data = (shared.path() / "data").string();
  auto runOn = [&](int width, int height, std::vector<std::string> args) -> std::string {
    std::string error;
    testing_support::DesktopSession::Options options;
    options.accessibility = false;
    options.width = width;
    options.height = height;
    auto session = testing_support::DesktopSession::start(options, &error);
    EXPECT_TRUE(session) << error;
    if (!session) return {};
    std::string result = (shared.path() / "result").string();
    std::filesystem::remove(result);
    args.push_back(result);
    pid_t child = session->launch(fs_test::childCommand("restore-on-x", args),
                                  {{"XDG_DATA_HOME", data}}, &error);
    EXPECT_GT(child, 0) << error;
    EXPECT_EQ(testing_support::waitFor(child, 60s), std::optional<int>(0));
    session->stopProgram(child);
    return fs_test::readFile(result);
  };
  EXPECT_EQ(runOn(1600, 1200, {"save", "1300", "1000", "240", "160"}),
            "1300 1000 240 160 1600 1200");
  EXPECT_EQ(runOn(1600, 1200, {"restore"}), "1300 1000 240 160 1600 1200");
  std::istringstream restored(runOn(800, 600, {"restore"}));
  int x = -1, y = -1, w = 0, h = 0, sw = 0, sh = 0;
  restored >> x >> y >> w >> h >> sw >> sh;
  EXPECT_EQ(sw, 800);
  EXPECT_TRUE(QRect(0, 0, sw, sh).contains(QRect(x, y, w, h)))
      << x << "," << y << " " << w << "x" << h;
  EXPECT_EQ(QSize(w, h), QSize(240, 160));

  // A giant frame over the screen comes back fitted to it, on a real window system.
  fs_test::writeFile(fs::path(data) / "Library" / "Saved Application State" /
                         (std::string(kIdentifier) + ".savedState") / kNSWindowStateFileName,
                     stateWithFrame(QRect(0, 0, 1000000, 1000000)));
  std::istringstream giant(runOn(800, 600, {"restore"}));
  giant >> x >> y >> w >> h >> sw >> sh;
  EXPECT_TRUE(QRect(0, 0, sw, sh).contains(QRect(x, y, w, h)))
      << x << "," << y << " " << w << "x" << h;
}

}  // namespace
