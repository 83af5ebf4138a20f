// SPDX-License-Identifier: GPL-3.0-or-later
// The alert for failed scripts, on a QMessageBox that is not modal: the rest of the application
// stays usable, and a failure in a timer cannot pile alerts up.
#include "scriptbridge/script_failure_alert.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <set>

namespace script_bridge {

namespace {

struct Presenter {
  QPointer<QMessageBox> box;
  std::vector<ScriptFailure> failures;  // those the open alert shows
  std::set<std::string> shown;          // every failure shown in this run
  bool scheduled = false;
};

Presenter& presenter() {
  static Presenter instance;
  return instance;
}

QString where(const ScriptFailure& failure) {
  QString name = QFileInfo(QString::fromStdString(failure.file)).fileName();
  if (failure.line <= 0) return QStringLiteral("\u201c%1\u201d").arg(name);
  return QStringLiteral("\u201c%1\u201d, line %2").arg(name).arg(failure.line);
}

// The window the alert belongs to: the one in front, else the first one shown.
QWidget* ownerWindow() {
  if (QWidget* active = QApplication::activeWindow()) return active;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && !qobject_cast<QMessageBox*>(widget)) return widget;
  }
  return nullptr;
}

void update() {
  Presenter& p = presenter();
  p.scheduled = false;
  if (p.failures.empty()) return;
  const QString application = QApplication::applicationName();
  if (!p.box) {
    p.box = new QMessageBox(QMessageBox::Warning, application, QString(), QMessageBox::Ok,
                            ownerWindow());
    p.box->setAttribute(Qt::WA_DeleteOnClose);
    p.box->setModal(false);
    p.box->setWindowModality(Qt::NonModal);
    // The texts come from the scripts and the engine: never rich text.
    p.box->setTextFormat(Qt::PlainText);
    QObject::connect(p.box, &QObject::destroyed, [] { presenter().failures.clear(); });
  }
  const ScriptFailure& first = p.failures.front();
  if (p.failures.size() == 1) {
    p.box->setText(QStringLiteral("The script %1 failed.").arg(where(first)));
  } else {
    p.box->setText(QStringLiteral("%1 script failures.").arg(p.failures.size()));
  }
  QStringList lines;
  for (const ScriptFailure& failure : p.failures) {
    lines << (p.failures.size() == 1 ? QString::fromStdString(failure.message)
                                     : where(failure) + QStringLiteral(": ") +
                                           QString::fromStdString(failure.message));
  }
  const QString who = application.isEmpty() ? QStringLiteral("the application") : application;
  lines
      << QString()
      << (p.failures.size() == 1
              ? QStringLiteral("Parts of %1 may not work until the script is mended.").arg(who)
              : QStringLiteral("Parts of %1 may not work until the scripts are mended.").arg(who));
  p.box->setInformativeText(lines.join(QLatin1Char('\n')));
  p.box->show();
  p.box->raise();
  p.box->activateWindow();
}

}  // namespace

std::string ScriptFailure::logLine() const {
  return file + ":" + (line > 0 ? std::to_string(line) : std::string("?")) + ": " + message;
}

void presentScriptFailure(const ScriptFailure& failure) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  Presenter& p = presenter();
  if (!p.shown.insert(failure.logLine()).second) return;
  p.failures.push_back(failure);
  if (p.scheduled) return;
  p.scheduled = true;
  // After the window of a launch has shown, and once for failures that come together.
  QTimer::singleShot(0, QCoreApplication::instance(), &update);
}

std::vector<std::string> presentedScriptFailures() {
  std::vector<std::string> lines;
  if (!presenter().box) return lines;
  for (const ScriptFailure& failure : presenter().failures) lines.push_back(failure.logLine());
  return lines;
}

}  // namespace script_bridge
