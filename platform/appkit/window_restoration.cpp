// SPDX-License-Identifier: GPL-3.0-or-later
// Window restoration on Qt top-level widgets, kept in a property list of the restoration folder.
#include "appkit/window_restoration.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSessionManager>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <random>

#include "appkit/application.h"
#include "appkit/qt_text.h"
#include "foundation/log.h"
#include "foundation/plist.h"
#include "foundation/restoration_folder.h"
#include "foundation/unique_fd.h"
#include "foundation/user_defaults.h"
#include "foundation/ustring.h"

namespace {

// Window events start a single-shot timer of this many milliseconds, and its end calls save(),
// which reads the widgets afresh, builds the property list and hands it to writeState. The same
// figure is the least distance the timer keeps from the previous write. restore() runs the other
// way, from the file to the windows already added. The folder's path ties both to the two defaults
// keys below, which repairOwnerBits compares with it.
constexpr int kCoalesceMs = 1000;
// A state file is a few hundred bytes; anything far larger is not one of ours.
constexpr std::uintmax_t kMaxStateBytes = 1 << 20;
// The leading dot keeps this prefix from matching the state file's own name, so the cleanup in
// save(), which removes by prefix, leaves windows.plist alone.
constexpr char kTemporaryPrefix[] = ".windows.plist.";
// The application's defaults remember the folder it made, the only one it may ever repair.
constexpr char16_t kCreatedFolderKey[] = u"NSWindowRestorationCreatedFolder";
// And the folder it found immutable, the blocker's lock: only its end is repaired.
constexpr char16_t kLockedFolderKey[] = u"NSWindowRestorationLockedFolder";

std::string errnoText(int error) { return std::strerror(error); }

// SIGTERM reaches the event loop through a pipe: a signal handler may only write a byte.
int terminationPipe[2] = {-1, -1};

// The interrupted code may be about to read errno, and write can change it, so it is put back
// before returning.
void onTerminationSignal(int /*signal*/) {
  int saved = errno;
  char byte = 1;
  // The result can be ignored: the pipe does not block, and if it is full, the bytes already
  // waiting wake the event loop just as well.
  [[maybe_unused]] ssize_t n = ::write(terminationPipe[1], &byte, 1);
  errno = saved;
}

// The order x, y, width, height is the file format; frameFrom reads the same four places.
CFTypeRef frameValue(const QRect& frame) {
  return cf::array({cf::integer(frame.x()), cf::integer(frame.y()), cf::integer(frame.width()),
                    cf::integer(frame.height())});
}

// The file may have been edited or damaged, so anything but four usable numbers gives no frame at
// all rather than a partly filled one.
std::optional<QRect> frameFrom(const CFTypeRef& value) {
  auto list = cf::as<CFArray>(value);
  if (!list || list->count() != 4) return std::nullopt;
  int parts[4];
  for (CFIndex i = 0; i < 4; ++i) {
    auto number = cf::as<CFNumber>(list->at(i));
    if (!number) return std::nullopt;
    double v = number->doubleValue();
    // Tested before the conversion: NaN, infinity or a huge value has no int to round to. The
    // limit also keeps the sums of position and size in ontoScreen far from overflow.
    if (!std::isfinite(v) || std::abs(v) > 1e6) return std::nullopt;
    parts[i] = static_cast<int>(std::lround(v));
  }
  // Checked after rounding, so a width of 0.4, which becomes 0, is refused too.
  if (parts[2] <= 0 || parts[3] <= 0) return std::nullopt;
  return QRect(parts[0], parts[1], parts[2], parts[3]);
}

// A missing key or a value that is not a boolean counts as false.
bool flag(const CFDictionaryRef& dict, const std::u16string& key) {
  auto value = cf::as<CFBoolean>(dict->valueForKey(key));
  return value && value->value();
}

// A frame comes back inside the screens: one that lies wholly on a screen stays where it was;
// any other (larger than its screen, reaching off it, or saved on a screen that has gone) is
// fitted into the available area of the screen it overlaps most, else the nearest one, shrunk
// to it when larger. A frame far larger than any screen would cost its memory at every paint.
QRect fittedToScreens(QRect frame) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (screens.isEmpty()) return frame;
  for (QScreen* screen : screens) {
    if (screen->geometry().contains(frame)) return frame;
  }
  QScreen* chosen = nullptr;
  long long bestOverlap = 0;
  for (QScreen* screen : screens) {
    QRect overlap = screen->geometry().intersected(frame);
    long long area = overlap.isEmpty() ? 0 : 1LL * overlap.width() * overlap.height();
    if (area > bestOverlap) {
      bestOverlap = area;
      chosen = screen;
    }
  }
  if (!chosen) {
    double best = std::numeric_limits<double>::max();
    QPoint centre = frame.center();
    for (QScreen* screen : screens) {
      QRect g = screen->geometry();
      double dx = std::max({g.left() - centre.x(), 0, centre.x() - g.right()});
      double dy = std::max({g.top() - centre.y(), 0, centre.y() - g.bottom()});
      double distance = std::hypot(dx, dy);
      if (distance < best) {
        best = distance;
        chosen = screen;
      }
    }
  }
  QRect area = chosen->availableGeometry();
  if (area.isEmpty()) area = chosen->geometry();
  frame.setWidth(std::min(frame.width(), area.width()));
  frame.setHeight(std::min(frame.height(), area.height()));
  frame.moveLeft(std::clamp(frame.left(), area.left(), area.right() + 1 - frame.width()));
  frame.moveTop(std::clamp(frame.top(), area.top(), area.bottom() + 1 - frame.height()));
  return frame;
}

// A name for a temporary file beside the state file, unique enough for O_EXCL to settle the rest.
std::string temporaryName() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937_64 random{std::random_device{}()};
  std::string name = kTemporaryPrefix;
  for (int i = 0; i < 8; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return name;
}

}  // namespace

WindowRestoration::WindowRestoration(std::string identifier) : identifier_(std::move(identifier)) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // Never sooner than a second after the last write, whatever caused that one.
    if (sinceWrite_.isValid() && sinceWrite_.elapsed() < kCoalesceMs) {
      timer_.start(static_cast<int>(kCoalesceMs - sinceWrite_.elapsed()));
      return;
    }
    save();
  });
}

WindowRestoration::~WindowRestoration() {
  for (const Tracked& tracked : windows_) {
    if (tracked.window) tracked.window->removeEventFilter(this);
  }
}

bool WindowRestoration::isRestorable(const QWidget* window) {
  if (!window) return false;
  QVariant restorable = window->property("restorable");
  return !restorable.isValid() || restorable.toBool();
}

void WindowRestoration::addWindow(QWidget* window) {
  if (!isRestorable(window)) return;
  std::u16string base = fromQtText(window->objectName());
  if (base.empty()) base = u"window";
  std::u16string key = base;
  for (int n = 2; std::any_of(windows_.begin(), windows_.end(),
                              [&](const Tracked& t) { return t.key == key; });
       ++n) {
    key = base + u"#" + ustr::fromUtf8(std::to_string(n));
  }
  windows_.push_back({window, key});
  window->installEventFilter(this);
}

bool WindowRestoration::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
      scheduleSave();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void WindowRestoration::scheduleSave() {
  if (finished_ || timer_.isActive() || identifier_.empty()) return;
  qint64 wait = kCoalesceMs;
  if (sinceWrite_.isValid()) wait = std::max<qint64>(wait, kCoalesceMs - sinceWrite_.elapsed());
  timer_.start(static_cast<int>(wait));
}

void WindowRestoration::finish() {
  if (finished_) return;
  timer_.stop();
  save();
  finished_ = true;
}

std::unique_ptr<OpenedFolder> WindowRestoration::openFolder(bool create) {
  CFStringRef id = cf::stringFromUtf8(identifier_);
  if (identifier_.empty() || !restoration_folder::isUsableIdentifier(id->value())) return nullptr;
  std::string error;
  bool missing = false;
  if (auto opened = restoration_folder::openFolderForApp(id->value(), &error, &missing)) {
    return opened;
  }
  if (!missing) {
    // A link, an alias or a file where the folder belongs: never followed, never replaced.
    failed("not using the restoration folder: " + error);
    return nullptr;
  }
  if (!create) return nullptr;
  auto opened = restoration_folder::makeFolderForApp(id->value(), &error);
  if (!opened) {
    failed("cannot make the restoration folder: " + error);
    return nullptr;
  }
  NSUserDefaults(identifier_).setValueForKey(cf::stringFromUtf8(opened->path()), kCreatedFolderKey);
  return opened;
}

std::string WindowRestoration::folder() {
  auto opened = openFolder(true);
  return opened ? opened->path() : std::string();
}

std::vector<QWidget*> WindowRestoration::restore() {
  std::vector<QWidget*> applied;
  auto dir = openFolder(false);
  if (!dir) return applied;
  std::string path = dir->path() + "/" + kNSWindowStateFileName;

  // Missing, or out of reach in a locked folder: nothing saved, which is no one's fault.
  UniqueFd file(::openat(dir->descriptor(), kNSWindowStateFileName,
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  auto ignore = [&](const std::string& reason) {
    platformLog("ignoring the saved window state " + path + ": " + reason);
    return applied;
  };
  if (file.get() < 0) {
    if (errno == ENOENT || errno == EACCES) return applied;
    return ignore(errno == ELOOP ? "it is a symbolic link" : errnoText(errno));
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return ignore(errnoText(errno));
  if (!S_ISREG(info.st_mode)) return ignore("not a regular file");
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxStateBytes) {
    return ignore("the file is too large");
  }
  std::string bytes;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ignore("it cannot be read");
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > kMaxStateBytes) return ignore("the file is too large");
  }
  std::string failure;
  auto state = cf::as<CFDictionary>(plist::parse(bytes, &failure));
  if (!state) return ignore(failure.empty() ? "not a dictionary" : failure);
  auto windows = cf::as<CFDictionary>(state->valueForKey(u"Windows"));
  if (!windows) return ignore("it lists no windows");
  auto front = cf::as<CFString>(state->valueForKey(u"FrontWindow"));

  QWidget* frontWindow = nullptr;
  for (const Tracked& tracked : windows_) {
    if (!tracked.window) continue;
    auto entry = cf::as<CFDictionary>(windows->valueForKey(tracked.key));
    if (!entry) continue;
    std::optional<QRect> frame = frameFrom(entry->valueForKey(u"Frame"));
    if (!frame) {
      ignore("the window " + ustr::toUtf8(tracked.key) + " has no usable frame");
      continue;
    }
    QWidget* window = tracked.window;
    window->setGeometry(fittedToScreens(*frame));
    if (flag(entry, u"Minimized")) {
      window->showMinimized();
    } else if (flag(entry, u"Visible")) {
      window->show();
      if (front && front->value() == tracked.key) frontWindow = window;
    } else {
      window->hide();
    }
    applied.push_back(window);
  }
  if (frontWindow) {
    frontWindow->raise();
    frontWindow->activateWindow();
  }
  return applied;
}

bool WindowRestoration::save() {
  // A program without a bundle identifier has no restoration folder; its start says so already.
  if (identifier_.empty()) return false;
  CFDictionary::Entries entries;
  std::u16string front;
  QWidget* active = QApplication::activeWindow();
  for (const Tracked& tracked : windows_) {
    if (!tracked.window) continue;
    QWidget* window = tracked.window;
    // A minimised window's normal geometry is where it comes back to.
    QRect frame = window->isMinimized() ? window->normalGeometry() : window->geometry();
    if (!frame.isValid()) frame = window->geometry();
    entries.emplace(tracked.key,
                    cf::dictionary({{u"Frame", frameValue(frame)},
                                    {u"Visible", cf::boolean(window->isVisible())},
                                    {u"Minimized", cf::boolean(window->isMinimized())}}));
    if (window == active) front = tracked.key;
  }
  CFDictionary::Entries top{{u"Windows", cf::dictionary(std::move(entries))}};
  if (!front.empty()) top.emplace(u"FrontWindow", cf::string(front));
  std::string failure;
  std::optional<std::string> xml = plist::toXml(cf::dictionary(std::move(top)), &failure);
  if (!xml) {
    failed("cannot write the window state: " + failure);
    return false;
  }

  auto dir = openFolder(true);
  if (!dir) {
    if (lastError_.empty()) failed("no restoration folder for " + identifier_);
    return false;
  }
  int error = 0;
  bool written = writeState(*dir, *xml, &error);
  if (!written && (error == EACCES || error == EPERM) && repairOwnerBits(*dir)) {
    written = writeState(*dir, *xml, &error);
  }
  sinceWrite_.start();
  if (!written) {
    failed("cannot save the window state in " + dir->path() + ": " + errnoText(error));
    return false;
  }
  lastError_.clear();
  if (!cleanedLeftovers_) {
    // Temporary files of a run that ended between write and rename.
    cleanedLeftovers_ = true;
    if (auto names = dir->childNames(0)) {
      for (const std::string& name : *names) {
        if (name.rfind(kTemporaryPrefix, 0) == 0) ::unlinkat(dir->descriptor(), name.c_str(), 0);
      }
    }
  }
  return true;
}

bool WindowRestoration::writeState(const OpenedFolder& dir, const std::string& bytes, int* error) {
  // Everything happens inside the folder opened with no link on the way, by name relative to it.
  int folder = dir.descriptor();
  std::string temporary;
  UniqueFd fd;
  for (int attempt = 0; attempt < 16 && fd.get() < 0; ++attempt) {
    temporary = temporaryName();
    fd = UniqueFd(::openat(folder, temporary.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0 && errno != EEXIST) break;
  }
  if (fd.get() < 0) {
    *error = errno;
    return false;
  }
  auto fail = [&](int e) {
    *error = e;
    fd.reset();
    ::unlinkat(folder, temporary.c_str(), 0);
    return false;
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (fd.close() != 0) return fail(errno);
  if (::renameat(folder, temporary.c_str(), folder, kNSWindowStateFileName) != 0) {
    return fail(errno);
  }
  return true;
}

bool WindowRestoration::repairOwnerBits(const OpenedFolder& dir) {
  // Only the folder this application made, still the user's, seen locked and no longer locked,
  // reached with no link, and missing nothing but owner bits.
  NSUserDefaults defaults(identifier_);
  CFStringRef created = defaults.stringForKey(kCreatedFolderKey);
  const std::string& path = dir.path();
  if (!created || ustr::toUtf8(created->value()) != path) return false;
  int fd = dir.descriptor();
  struct stat info {};
  bool repaired = false;
  int flags = 0;
  bool immutable = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL) != 0;
  if (immutable) {
    // Locked: remembered, so that the lock's end can be told from a lock set without the flag.
    if (CFStringRef seen = defaults.stringForKey(kLockedFolderKey);
        !seen || ustr::toUtf8(seen->value()) != path) {
      defaults.setValueForKey(cf::stringFromUtf8(path), kLockedFolderKey);
    }
  } else if (CFStringRef seen = defaults.stringForKey(kLockedFolderKey);
             seen && ustr::toUtf8(seen->value()) == path && ::fstat(fd, &info) == 0 &&
             S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
             (info.st_mode & S_IRWXU) != S_IRWXU) {
    repaired = ::fchmod(fd, (info.st_mode & 07777) | S_IRWXU) == 0;
    if (repaired) {
      defaults.setValueForKey(nullptr, kLockedFolderKey);
      platformLog("restored the owner's access to the restoration folder " + path);
    }
  }
  return repaired;
}

void WindowRestoration::failed(const std::string& text) {
  lastError_ = text;
  if (loggedFailure_) return;
  loggedFailure_ = true;
  platformLog(text + " (window positions are not kept; logged once)");
}

void saveWindowsAtSessionEnd(WindowRestoration& restoration) {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return;
  QObject::connect(app, &QCoreApplication::aboutToQuit, &restoration,
                   [&restoration] { restoration.finish(); });
  QObject::connect(app, &QGuiApplication::saveStateRequest, &restoration,
                   [&restoration](QSessionManager& /*manager*/) { restoration.save(); });
  if (terminationPipe[0] >= 0) return;
  if (::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    platformLog(std::string("cannot watch for SIGTERM; the window state is saved only at quit: ") +
                errnoText(errno));
    return;
  }
  auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, app);
  QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
    char bytes[16];
    while (::read(terminationPipe[0], bytes, sizeof bytes) > 0) {
    }
    // The application's terminate, not the loop's exit: it also ends a launch still inside a
    // modal alert, whose loop would otherwise swallow the exit.
    NSApp().terminate(nullptr);
  });
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
}
