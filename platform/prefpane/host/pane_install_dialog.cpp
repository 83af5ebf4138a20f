// SPDX-License-Identifier: GPL-3.0-or-later
// The install dialog on Qt widgets: labels in plain text, a button box, no rich text anywhere.
#include "prefpane/host/pane_install_dialog.h"

#include <pwd.h>
#include <unistd.h>

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <filesystem>

namespace {

QString userName() {
  if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name) {
    return QString::fromLocal8Bit(entry->pw_name);
  }
  return QObject::tr("user %1").arg(::geteuid());
}

QLabel* plainLabel(const QString& text, const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

PaneInstallDialog::PaneInstallDialog(const QString& message, const QString& details, bool asks,
                                     QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("paneInstallDialog"));
  setWindowTitle(asks ? tr("Install Pane") : tr("System Preferences"));
  setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  setAccessibleDescription(message);
  auto* layout = new QHBoxLayout(this);
  auto* icon = new QLabel(this);
  icon->setPixmap(
      style()
          ->standardIcon(asks ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxInformation)
          .pixmap(48, 48));
  icon->setAlignment(Qt::AlignTop);
  // What the icon tells a sighted user, for a screen reader.
  icon->setAccessibleName(asks ? tr("Warning") : tr("Information"));
  layout->addWidget(icon);
  auto* column = new QVBoxLayout();
  QLabel* title = plainLabel(message, "installMessage", this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  column->addWidget(title);
  column->addWidget(plainLabel(details, "installDetails", this));
  auto* buttons = new QDialogButtonBox(this);
  if (asks) {
    accept_ = buttons->addButton(tr("&Install"), QDialogButtonBox::AcceptRole);
    accept_->setObjectName(QStringLiteral("installButton"));
    cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    // Running code is the user's deliberate choice, never what Return does.
    accept_->setAutoDefault(false);
    cancel_->setDefault(true);
    cancel_->setFocus();
  } else {
    accept_ = buttons->addButton(QDialogButtonBox::Ok);
    accept_->setObjectName(QStringLiteral("okButton"));
    accept_->setDefault(true);
  }
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  column->addWidget(buttons);
  layout->addLayout(column, 1);
  setMinimumWidth(460);
}

PaneInstallDialog* PaneInstallDialog::question(const pane_folders::Description& pane,
                                               QWidget* parent) {
  QString name = QString::fromStdString(pane.name);
  QString bundle = QString::fromStdString(std::filesystem::path(pane.path).filename().string());
  QString folder = QString::fromStdString(std::filesystem::path(pane.path).parent_path().string());
  QString details =
      tr("“%1”%2 is in the folder %3, which is not one of the pane folders of System "
         "Preferences.")
          .arg(bundle,
               pane.identifier.empty()
                   ? QString()
                   : QStringLiteral(" (%1)").arg(QString::fromStdString(pane.identifier)),
               folder);
  details += QStringLiteral("\n\n") +
             tr("Its code will run with your rights, as %1, and can do whatever you can do. "
                "Install it only if you trust where it came from.")
                 .arg(userName());
  details += QStringLiteral("\n\n") + tr("Installing copies it into %1 and shows it.")
                                          .arg(QString::fromStdString(pane_folders::userFolder()));
  return new PaneInstallDialog(tr("Install the pane “%1” for you?").arg(name), details, true,
                               parent);
}

PaneInstallDialog* PaneInstallDialog::notice(const QString& message, const QString& details,
                                             QWidget* parent) {
  return new PaneInstallDialog(message, details, false, parent);
}

QString PaneInstallDialog::message() const {
  auto* label = findChild<QLabel*>(QStringLiteral("installMessage"));
  return label ? label->text() : QString();
}

QString PaneInstallDialog::details() const {
  auto* label = findChild<QLabel*>(QStringLiteral("installDetails"));
  return label ? label->text() : QString();
}
