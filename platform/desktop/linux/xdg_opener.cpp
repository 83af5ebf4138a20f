// SPDX-License-Identifier: GPL-3.0-or-later
// Starting xdg-open and our own executables with QProcess.
#include "desktop/linux/xdg_opener.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace {

class XdgOpener final : public DesktopOpener {
 public:
  bool openURL(const std::string& url) override {
    return QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(url)});
  }

  bool startExecutable(const std::string& executable,
                       const std::vector<std::string>& arguments) override {
    QStringList list;
    for (const std::string& argument : arguments) list << QString::fromStdString(argument);
    return QProcess::startDetached(QString::fromStdString(executable), list);
  }
};

}  // namespace

std::shared_ptr<DesktopOpener> makeXdgOpener() { return std::make_shared<XdgOpener>(); }
