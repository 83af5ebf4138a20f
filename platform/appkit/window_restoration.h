// SPDX-License-Identifier: GPL-3.0-or-later
// Window restoration: an application's restorable windows come back at relaunch where the user
// left them. Their state (frame, visible or minimised, the front window) is one property list in
// the application's restoration folder, "<identifier>.savedState" in the user's Library folder's
// "Saved Application State" (else in the application's container there), in the places and order
// the restoration blocker looks, but only a real folder there: a link or an alias in its place is
// never followed.
//
// A folder that cannot be written (the blocker's lock: emptied, mode 0674, immutable) just means
// nothing is saved: the failure is logged once per run, never shown, and never retried in a loop
// (the next save is the next change). When the lock is lifted the folder keeps mode 0674, which
// still refuses the owner; a folder that this application created itself, that the user still
// owns, that it has seen immutable and that no longer is gets its owner bits back at the next
// save, so that restoration resumes once the user removed the application from the blocker. A
// folder it did not create, an immutable one, or one it never saw immutable is never changed: a
// lock made without the right to set the flag looks just like a lifted one.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

class OpenedFolder;

// The name of the state file inside the restoration folder.
inline constexpr char kNSWindowStateFileName[] = "windows.plist";

class WindowRestoration final : public QObject {
 public:
  // For the application with this bundle identifier; with an empty or unusable one nothing is
  // saved or restored.
  explicit WindowRestoration(std::string identifier);
  ~WindowRestoration() override;
  WindowRestoration(const WindowRestoration&) = delete;
  WindowRestoration& operator=(const WindowRestoration&) = delete;

  // Whether a window of an interface file is restorable: unless its boolean property
  // "restorable" is false.
  static bool isRestorable(const QWidget* window);

  // Follows the window (when restorable): its state is saved and restored under its object
  // name, and a move, resize, show, hide or minimise schedules a save.
  void addWindow(QWidget* window);

  // Applies the saved state to the added windows: frame (fitted inside the screens when it does
  // not lie wholly on one), then shown, minimised or left hidden, the front window raised last.
  // Returns the windows whose state was applied; the others are untouched, so that the caller
  // gives them their interface file's placement. A missing or unreadable state applies nothing.
  std::vector<QWidget*> restore();

  // Writes the state now (atomically: a temporary file in the folder, then a rename). False when
  // it could not be written; the first failure of the run is logged.
  bool save();
  // Saves at the latest a second after the first change since the last write, and never sooner
  // than a second after the last write, so a drag writes about once a second.
  void scheduleSave();
  // The last save, then no more: what windows do while the program ends is not their state.
  void finish();

  // The folder the state is kept in; empty when there is none. Created when missing.
  std::string folder();
  // The state is read and written only in a real restoration folder, reached with no link or
  // alias on the way (one of those in its place is logged once and left alone), and only through
  // the folder's descriptor, so that nothing can redirect a read, a write or a removal.
  const std::string& lastError() const noexcept { return lastError_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Tracked {
    QPointer<QWidget> window;
    std::u16string key;
  };

  std::unique_ptr<OpenedFolder> openFolder(bool create);
  bool writeState(const OpenedFolder& dir, const std::string& bytes, int* error);
  bool repairOwnerBits(const OpenedFolder& dir);
  void failed(const std::string& text);

  std::string identifier_;
  std::vector<Tracked> windows_;
  QTimer timer_;
  QElapsedTimer sinceWrite_;
  bool finished_ = false;
  bool loggedFailure_ = false;
  bool cleanedLeftovers_ = false;
  std::string lastError_;
};

// Saves the state when the program ends: at quit (the last save, see finish), when the session
// manager asks the application to save its state, and at SIGTERM, which from then on ends the
// program as the application's terminate does instead of killing it. Needs the QApplication; the
// restoration must outlive its event loop, and a caller whose loop never ran (terminated during
// launch) calls finish itself.
void saveWindowsAtSessionEnd(WindowRestoration& restoration);
