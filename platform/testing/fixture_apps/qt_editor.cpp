// SPDX-License-Identifier: GPL-3.0-or-later
// A Qt 6 editor window for tests on a real desktop: a multi-line text area and a single-line field
// with known accessible names, and an automatic correction of its own (a slip such as "teh" before
// a typed space or punctuation mark becomes "the").
//
//   fixture-editor-qt [--x N] [--y N] [--width N] [--height N] [--text-file PATH]
//                     [--ready-file PATH] [--focus area|field] [--late-caret-keys MS]
//                     [--late-corrections MS]
//
// --late-caret-keys handles each key that only moves the caret (arrows, Home, End, page keys) MS
// milliseconds after it arrives, as a busy editor may; every other key is handled at once unless
// keys are still waiting, so that keys always take effect in the order they came.
// --late-corrections corrects a slip in the text area MS milliseconds after the key that ended
// it, as a spelling service or an editor busy with a long text may, instead of at once.
//
// Once the window is exposed it prints "ready" on standard output and, when asked, writes "ready"
// to the ready file (written whole under another name, then renamed). Return in the field moves
// the field into a frame of its own, once: a change of parent for tests to watch.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "autocorrect.h"

namespace {

struct Options {
  int x = 620;
  int y = 20;
  int width = 560;
  int height = 420;
  QString textFile;
  QString readyFile;
  bool focusField = false;
  int lateCaretKeysMs = 0;
  int lateCorrectionsMs = 0;
};

bool parseOptions(const QStringList& args, Options* options) {
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& arg = args[i];
    bool hasValue = i + 1 < args.size();
    if (!hasValue) {
      std::fprintf(stderr, "fixture-editor-qt: incomplete option %s\n", qPrintable(arg));
      return false;
    }
    QString v = args[++i];
    if (arg == "--x") {
      options->x = v.toInt();
    } else if (arg == "--y") {
      options->y = v.toInt();
    } else if (arg == "--width") {
      options->width = v.toInt();
    } else if (arg == "--height") {
      options->height = v.toInt();
    } else if (arg == "--text-file") {
      options->textFile = v;
    } else if (arg == "--ready-file") {
      options->readyFile = v;
    } else if (arg == "--focus") {
      options->focusField = v == "field";
    } else if (arg == "--late-caret-keys") {
      options->lateCaretKeysMs = v.toInt();
    } else if (arg == "--late-corrections") {
      options->lateCorrectionsMs = v.toInt();
    } else {
      std::fprintf(stderr, "fixture-editor-qt: unknown option %s\n", qPrintable(arg));
      return false;
    }
  }
  return true;
}

bool isWordEnd(const QString& typed) {
  return typed.size() == 1 && fixture::endsWord(typed.front().unicode());
}

// The word that ends just before the typed character at `trigger`: its start, and its correction
// (empty when it is no slip).
QString correctionBefore(const QString& text, qsizetype trigger, qsizetype* start) {
  qsizetype from = trigger;
  while (from > 0 && text[from - 1].isLetterOrNumber()) --from;
  *start = from;
  std::string word = text.mid(from, trigger - from).toStdString();
  return QString::fromUtf8(fixture::correctionFor(word));
}

class CorrectingTextArea final : public QPlainTextEdit {
 public:
  explicit CorrectingTextArea(int lateMs) : lateMs_(lateMs) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    QPlainTextEdit::keyPressEvent(event);
    if (!isWordEnd(event->text())) return;
    qsizetype trigger = textCursor().position() - 1;
    if (lateMs_ > 0) {
      QTimer::singleShot(lateMs_, this, [this, trigger] { correctBefore(trigger); });
    } else {
      correctBefore(trigger);
    }
  }

 private:
  void correctBefore(qsizetype trigger) {
    QString text = toPlainText();
    if (trigger < 0 || trigger >= text.size() || !fixture::endsWord(text[trigger].unicode())) {
      return;
    }
    qsizetype start = 0;
    QString fix = correctionBefore(text, trigger, &start);
    if (fix.isEmpty()) return;
    QTextCursor word(document());
    word.setPosition(static_cast<int>(start));
    word.setPosition(static_cast<int>(trigger), QTextCursor::KeepAnchor);
    word.insertText(fix);
  }

  int lateMs_;
};

class CorrectingField final : public QLineEdit {
 protected:
  void keyPressEvent(QKeyEvent* event) override {
    QLineEdit::keyPressEvent(event);
    if (!isWordEnd(event->text())) return;
    qsizetype caret = cursorPosition();
    qsizetype trigger = caret - 1;
    QString current = text();
    if (trigger < 0 || trigger >= current.size()) return;
    qsizetype start = 0;
    QString fix = correctionBefore(current, trigger, &start);
    if (fix.isEmpty()) return;
    setText(current.left(start) + fix + current.mid(trigger));
    setCursorPosition(static_cast<int>(caret + fix.size() - (trigger - start)));
  }
};

// Announces readiness once the window is first exposed on the screen.
class ReadyAnnouncer final : public QObject {
 public:
  explicit ReadyAnnouncer(QString readyFile) : readyFile_(std::move(readyFile)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!announced_ && event->type() == QEvent::Expose) {
      auto* window = qobject_cast<QWindow*>(watched);
      if (window && window->isExposed()) {
        announced_ = true;
        // After the first frame has been painted.
        QMetaObject::invokeMethod(
            this, [this] { announce(); }, Qt::QueuedConnection);
      }
    }
    return false;
  }

 private:
  void announce() {
    if (!readyFile_.isEmpty()) {
      QString temp = readyFile_ + ".part";
      QFile out(temp);
      if (out.open(QIODevice::WriteOnly)) {
        out.write("ready\n");
        out.close();
        QFile::remove(readyFile_);
        QFile::rename(temp, readyFile_);
      }
    }
    std::printf("ready\n");
    std::fflush(stdout);
  }

  QString readyFile_;
  bool announced_ = false;
};

// Holds back caret keys, and every key behind a held one, and sends each to its widget when due.
class LateCaretKeys : public QObject {
 public:
  explicit LateCaretKeys(int delayMs) : delayMs_(delayMs) {
    clock_.start();
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { deliver(); });
  }

  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (delivering_ || !receiver->isWidgetType()) return false;
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    bool late = event->type() == QEvent::KeyPress && movesCaretOnly(key->key());
    if (!late && held_.empty()) return false;
    qint64 due = clock_.elapsed() + (late ? delayMs_ : 0);
    if (!held_.empty()) due = std::max(due, held_.back().due);
    held_.push_back({receiver, std::unique_ptr<QKeyEvent>(key->clone()), due});
    schedule();
    return true;
  }

 private:
  struct Held {
    QPointer<QObject> receiver;
    std::unique_ptr<QKeyEvent> event;
    qint64 due;
  };

  static bool movesCaretOnly(int key) {
    switch (key) {
      case Qt::Key_Left:
      case Qt::Key_Right:
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_Home:
      case Qt::Key_End:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
        return true;
      default:
        return false;
    }
  }

  void schedule() {
    if (held_.empty() || timer_.isActive()) return;
    timer_.start(static_cast<int>(std::max<qint64>(0, held_.front().due - clock_.elapsed())));
  }

  void deliver() {
    while (!held_.empty() && held_.front().due <= clock_.elapsed()) {
      Held next = std::move(held_.front());
      held_.pop_front();
      if (!next.receiver) continue;
      delivering_ = true;
      QCoreApplication::sendEvent(next.receiver, next.event.get());
      delivering_ = false;
    }
    schedule();
  }

  int delayMs_;
  QElapsedTimer clock_;
  QTimer timer_;
  std::deque<Held> held_;
  bool delivering_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  // Qt makes itself accessible only when asked at start; a test desktop may turn the bus status on
  // after the editor has started.
  if (!std::getenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON")) {
    setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("fixture-editor-qt");

  Options options;
  if (!parseOptions(QApplication::arguments(), &options)) return 2;
  std::unique_ptr<LateCaretKeys> lateKeys;
  if (options.lateCaretKeysMs > 0) {
    lateKeys = std::make_unique<LateCaretKeys>(options.lateCaretKeysMs);
    app.installEventFilter(lateKeys.get());
  }

  QWidget window;
  window.setWindowTitle("Fixture Editor (Qt)");
  window.setAccessibleName("Fixture Editor (Qt)");
  auto* layout = new QVBoxLayout(&window);
  auto* field = new CorrectingField;
  field->setAccessibleName("Editor field");
  layout->addWidget(field);
  QObject::connect(field, &QLineEdit::returnPressed, &window, [layout, field] {
    if (qobject_cast<QFrame*>(field->parentWidget())) return;
    auto* frame = new QFrame;
    frame->setFrameShape(QFrame::Box);
    layout->insertWidget(0, frame);
    (new QVBoxLayout(frame))->addWidget(field);
    field->setFocus();
  });
  auto* area = new CorrectingTextArea(options.lateCorrectionsMs);
  area->setAccessibleName("Editor text");
  layout->addWidget(area, 1);

  if (!options.textFile.isEmpty()) {
    QFile in(options.textFile);
    if (!in.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "fixture-editor-qt: cannot read %s\n", qPrintable(options.textFile));
      return 2;
    }
    area->setPlainText(QString::fromUtf8(in.readAll()));
    area->moveCursor(QTextCursor::End);
  }

  window.setGeometry(options.x, options.y, options.width, options.height);
  ReadyAnnouncer announcer(options.readyFile);
  window.show();
  window.windowHandle()->installEventFilter(&announcer);
  (options.focusField ? static_cast<QWidget*>(field) : area)->setFocus();
  return app.exec();
}
