// SPDX-License-Identifier: GPL-3.0-or-later
// The host window on Qt widgets.
#include "prefpane/host/host_window.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QMenuBar>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>
#include <filesystem>

#include "appkit/qt_text.h"
#include "appkit/sheet.h"
#include "appkit/workspace.h"
#include "foundation/log.h"
#include "foundation/ustring.h"

namespace {

// Finds the pane bundles on disk, lists them, and swaps the chosen one into the right half of the
// window. Each list row carries its bundle path under this role, and that exact string ties a row
// to a pane: clicks read it to open the pane, and openPane compares it to select the row. The
// right half is a stack of two pages, the pane's view or a problem text, and current_ holds a
// loaded pane only while the first page shows one.
constexpr int kPathRole = Qt::UserRole + 1;

QString folderName(const std::string& path) {
  return QString::fromStdString(std::filesystem::path(path).filename().string());
}

QListWidgetItem* heading(const QString& text, QListWidget* list) {
  auto* item = new QListWidgetItem(text, list);
  // Neither enabled nor selectable, so that the arrow keys, Home and End pass over it; drawn in
  // the text colour all the same, since it is a heading rather than a choice that is greyed out.
  item->setFlags(Qt::NoItemFlags);
  item->setForeground(list->palette().brush(QPalette::Active, QPalette::WindowText));
  QFont font = item->font();
  font.setBold(true);
  item->setFont(font);
  return item;
}

// The pane list, whose keyboard moves land on panes only: Home and End go to the first and the
// last pane, not to a heading that cannot be chosen.
class PaneList : public QListWidget {
 public:
  using QListWidget::QListWidget;

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
    QModelIndex target = QListWidget::moveCursor(action, modifiers);
    int step = action == MoveHome || action == MoveDown || action == MovePageDown ? 1 : -1;
    if (action == MoveHome) target = model()->index(0, 0);
    if (action == MoveEnd) target = model()->index(count() - 1, 0);
    for (int row = target.isValid() ? target.row() : -1; row >= 0 && row < count(); row += step) {
      if (item(row)->flags() & Qt::ItemIsSelectable) return model()->index(row, 0);
    }
    return currentIndex();
  }
};

}  // namespace

PreferencesHostWindow::PreferencesHostWindow(ClassRegistry& registry) : registry_(registry) {
  setWindowTitle(QStringLiteral("System Preferences"));
  QMenu* file = menuBar()->addMenu(tr("&File"));
  QAction* quit = file->addAction(tr("&Quit System Preferences"));
  quit->setObjectName(QStringLiteral("quitAction"));
  quit->setShortcut(QKeySequence::Quit);
  quit->setShortcutContext(Qt::ApplicationShortcut);
  connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

  auto* central = new QWidget(this);
  auto* layout = new QHBoxLayout(central);
  list_ = new PaneList(central);
  list_->setObjectName(QStringLiteral("paneList"));
  list_->setAccessibleName(QStringLiteral("Preference panes"));
  list_->setIconSize(QSize(32, 32));
  list_->setMaximumWidth(220);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  layout->addWidget(list_);
  stack_ = new QStackedWidget(central);
  hint_ = new QLabel(tr("Choose a pane in the list to see its settings."), stack_);
  hint_->setObjectName(QStringLiteral("paneHint"));
  hint_->setWordWrap(true);
  hint_->setAlignment(Qt::AlignCenter);
  paneArea_ = new QWidget(stack_);
  paneArea_->setObjectName(QStringLiteral("paneArea"));
  new QVBoxLayout(paneArea_);
  problem_ = new QLabel(stack_);
  problem_->setObjectName(QStringLiteral("paneProblem"));
  problem_->setTextFormat(Qt::PlainText);
  problem_->setWordWrap(true);
  problem_->setAlignment(Qt::AlignCenter);
  problem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  stack_->addWidget(hint_);
  stack_->addWidget(paneArea_);
  stack_->addWidget(problem_);
  stack_->setCurrentWidget(hint_);
  layout->addWidget(stack_, 1);
  setCentralWidget(central);
  resize(820, 520);
  // The pane shown follows the selection, whether the arrow keys or a click moved it; Return or a
  // click on the row shown tries a pane that failed once more.
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] { followSelection(); });
  auto retry = [this](QListWidgetItem* item) {
    std::string path = item->data(kPathRole).toString().toStdString();
    if (!path.empty() && (path != currentPath_ || !current_)) openPane(path);
  };
  connect(list_, &QListWidget::itemActivated, this, retry);
  connect(list_, &QListWidget::itemClicked, this, retry);
  reloadPaneList();
  NSApplicationSetMainWindow(this);
}

PreferencesHostWindow::~PreferencesHostWindow() {
  delete dialog_.data();
  // The pane's widgets go before the window that holds them.
  current_.reset();
}

std::vector<std::string> PreferencesHostWindow::paneBundlePaths() {
  std::vector<std::string> paths;
  for (const pane_folders::Pane& pane : pane_folders::list().panes) {
    paths.push_back(pane.bundle.path);
  }
  return paths;
}

void PreferencesHostWindow::reloadPaneList() {
  pane_folders::Listing listing = pane_folders::list();
  for (const pane_folders::Refusal& refusal : listing.refused) {
    if (refusalsLogged_.insert(refusal.pane.path).second) {
      platformLog("not listing the pane " + refusal.pane.path + ": " + refusal.reason);
    }
  }
  QSignalBlocker quiet(list_);
  list_->clear();
  for (pane_folders::Origin origin : {pane_folders::Origin::system, pane_folders::Origin::user}) {
    bool first = true;
    for (const pane_folders::Pane& pane : listing.panes) {
      if (pane.origin != origin) continue;
      bool system = origin == pane_folders::Origin::system;
      if (first) {
        heading(system ? tr("System") : tr("Yours"), list_)
            ->setData(Qt::AccessibleDescriptionRole, system
                                                         ? tr("Panes installed with the system")
                                                         : tr("Panes you installed for yourself"));
        first = false;
      }
      QString name = QString::fromStdString(pane.bundle.name);
      auto* item = new QListWidgetItem(
          NSWorkspace::sharedWorkspace().iconForFile(pane.bundle.path)->icon(), name, list_);
      item->setData(kPathRole, QString::fromStdString(pane.bundle.path));
      item->setData(
          Qt::AccessibleDescriptionRole,
          system ? tr("System pane")
                 : tr("Your pane, in %1").arg(QString::fromStdString(pane_folders::userFolder())));
      item->setToolTip(Qt::convertFromPlainText(QString::fromStdString(pane.bundle.path)));
      if (pane.bundle.path == currentPath_) item->setSelected(true);
    }
  }
}

void PreferencesHostWindow::showProblem(const std::string& path, const QString& name,
                                        const std::string& reason) {
  platformLog("cannot show the pane " + path + ": " + reason);
  problem_->setText(
      tr("The pane “%1” could not be loaded.\n\n%2").arg(name, QString::fromStdString(reason)));
  stack_->setCurrentWidget(problem_);
}

bool PreferencesHostWindow::openPane(const std::string& path) {
  // One pane at a time: the one shown goes, its widgets and objects with it.
  current_.reset();
  currentPath_ = path;
  for (int row = 0; row < list_->count(); ++row) {
    QListWidgetItem* item = list_->item(row);
    if (item->data(kPathRole).toString().toStdString() == path) list_->setCurrentItem(item);
  }
  QString name = QFileInfo(QString::fromStdString(path)).completeBaseName();
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) {
    showProblem(path, name, path + " is not a folder");
    return false;
  }
  // Nothing of a bundle is loaded before it is known to be one of the listed panes.
  std::string real;
  std::optional<pane_folders::Folder> folder = pane_folders::folderHolding(path, &real);
  if (!folder) {
    showProblem(path, name,
                "it is not in a pane folder, and only the panes of the pane folders are loaded");
    return false;
  }
  if (folder->origin == pane_folders::Origin::user) {
    if (auto pane = pane_folders::describe(real, nullptr)) {
      if (auto clash = pane_folders::systemPaneClashingWith(*pane, pane_folders::list())) {
        showProblem(path, name, clash->reason);
        return false;
      }
    }
  }
  auto loaded = std::make_unique<LoadedPane>(loadPreferencePane(real, registry_));
  for (const std::string& warning : loaded->warnings) platformLog(path + ": " + warning);
  if (!loaded->error.empty() || !loaded->mainView()) {
    showProblem(path, name, loaded->error.empty() ? "it has no main view" : loaded->error);
    return false;
  }
  problem_->clear();
  QWidget* view = loaded->mainView();
  paneArea_->layout()->addWidget(view);
  view->show();
  stack_->setCurrentWidget(paneArea_);
  current_ = std::move(loaded);
  return true;
}

void PreferencesHostWindow::followSelection() {
  QList<QListWidgetItem*> selected = list_->selectedItems();
  if (selected.isEmpty()) return;
  std::string path = selected.front()->data(kPathRole).toString().toStdString();
  if (!path.empty() && path != currentPath_) openPane(path);
}

void PreferencesHostWindow::requestOpen(const std::string& path) {
  if (path.empty()) return;
  if (pane_folders::folderHolding(path)) {
    openPane(path);
    return;
  }
  requests_.push_back(path);
  if (!dialog_) showNextRequest();
}

void PreferencesHostWindow::showNextRequest() {
  while (!dialog_ && !requests_.empty()) {
    std::string path = requests_.front();
    requests_.pop_front();
    if (pane_folders::folderHolding(path)) {
      openPane(path);
      continue;
    }
    std::string error;
    std::optional<pane_folders::Description> pane = pane_folders::describe(path, &error);
    if (!pane) {
      platformLog("cannot open " + path + ": " + error);
      showNotice(tr("“%1” cannot be opened.").arg(folderName(path)),
                 tr("%1: %2").arg(QString::fromStdString(path), QString::fromStdString(error)));
      continue;
    }
    QString name = QString::fromStdString(pane->name);
    if (auto clash = pane_folders::systemPaneClashingWith(*pane, pane_folders::list())) {
      platformLog("not installing the pane " + pane->path + ": " + clash->reason);
      showNotice(tr("The pane “%1” cannot be installed.").arg(name),
                 tr("%1 has the name or the identifier of the system pane %2, which it could "
                    "be mistaken for.")
                     .arg(QString::fromStdString(pane->path),
                          QString::fromStdString(clash->systemPane.path)));
      continue;
    }
    std::string bundle = std::filesystem::path(pane->path).filename().string();
    std::error_code ec;
    if (std::filesystem::symlink_status(pane_folders::userFolder() + "/" + bundle, ec).type() !=
        std::filesystem::file_type::not_found) {
      platformLog("not installing the pane " + pane->path + ": " + bundle + " is already in " +
                  pane_folders::userFolder());
      showNotice(tr("The pane “%1” cannot be installed.").arg(name),
                 tr("A pane named %1 is already installed for you in %2. Remove that one from "
                    "the folder first to install this one.")
                     .arg(QString::fromStdString(bundle),
                          QString::fromStdString(pane_folders::userFolder())));
      continue;
    }
    platformLog("not loading the pane " + pane->path +
                ", which is in no pane folder: asking whether to install it");
    PaneInstallDialog* question = PaneInstallDialog::question(*pane, this);
    connect(question, &QDialog::accepted, this, [this, described = *pane] { install(described); });
    showDialog(question);
  }
}

void PreferencesHostWindow::install(const pane_folders::Description& pane) {
  QString name = QString::fromStdString(pane.name);
  // The folders may have changed while the question was up.
  if (auto clash = pane_folders::systemPaneClashingWith(pane, pane_folders::list())) {
    platformLog("not installing the pane " + pane.path + ": " + clash->reason);
    showNotice(tr("The pane “%1” cannot be installed.").arg(name),
               QString::fromStdString(clash->reason));
    return;
  }
  std::string error;
  std::optional<std::string> installed = pane_folders::installForUser(pane, &error);
  if (!installed) {
    platformLog("cannot install the pane " + pane.path + ": " + error);
    showNotice(tr("The pane “%1” could not be installed.").arg(name),
               tr("%1.\n\nNothing was installed.").arg(QString::fromStdString(error)));
    return;
  }
  platformLog("installed the pane " + pane.path + " for this user as " + *installed);
  reloadPaneList();
  emit paneInstalled(QString::fromStdString(*installed));
  openPane(*installed);
}

void PreferencesHostWindow::showNotice(const QString& message, const QString& details) {
  showDialog(PaneInstallDialog::notice(message, details, this));
}

void PreferencesHostWindow::showDialog(PaneInstallDialog* dialog) {
  dialog_ = dialog;
  connect(dialog, &QDialog::finished, this, [this, dialog] {
    dialog->deleteLater();
    if (dialog_ == dialog) dialog_ = nullptr;
    showNextRequest();
  });
  dialog->open();
}
