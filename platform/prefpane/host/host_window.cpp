// The host window on Qt widgets.
#include "prefpane/host/host_window.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "appkit/qt_text.h"
#include "appkit/sheet.h"
#include "appkit/workspace.h"
#include "foundation/file_manager.h"
#include "foundation/log.h"
#include "foundation/search_paths.h"
#include "foundation/ustring.h"

namespace {

// Finds the pane bundles on disk, lists them, and swaps the chosen one into the right half of the
// window. Each list row carries its bundle path under this role, and that exact string ties a row
// to a pane: clicks read it to open the pane, and openPane compares it to select the row. The
// right half is a stack of two pages, the pane's view or a problem text, and current_ holds a
// loaded pane only while the first page shows one.
constexpr int kPathRole = Qt::UserRole + 1;

}  // namespace

NSPreferencesHostWindow::NSPreferencesHostWindow(NSClassRegistry& registry) : registry_(registry) {
  setWindowTitle(QStringLiteral("System Preferences"));
  auto* central = new QWidget(this);
  auto* layout = new QHBoxLayout(central);
  list_ = new QListWidget(central);
  list_->setObjectName(QStringLiteral("paneList"));
  list_->setAccessibleName(QStringLiteral("Preference panes"));
  list_->setIconSize(QSize(32, 32));
  list_->setMaximumWidth(220);
  layout->addWidget(list_);
  stack_ = new QStackedWidget(central);
  paneArea_ = new QWidget(stack_);
  paneArea_->setObjectName(QStringLiteral("paneArea"));
  // A layout built with a parent installs itself there; openPane later adds the pane's view
  // through paneArea_->layout().
  new QVBoxLayout(paneArea_);
  problem_ = new QLabel(stack_);
  problem_->setObjectName(QStringLiteral("paneProblem"));
  problem_->setWordWrap(true);
  problem_->setAlignment(Qt::AlignCenter);
  problem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  stack_->addWidget(paneArea_);
  stack_->addWidget(problem_);
  layout->addWidget(stack_, 1);
  setCentralWidget(central);
  resize(820, 520);
  connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    openPane(item->data(kPathRole).toString().toStdString());
  });
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    std::string path = item->data(kPathRole).toString().toStdString();
    // A click on the pane already shown is ignored, so the pane keeps its state. After a failed
    // load current_ is null, so a click on that row tries again.
    if (!current_ || !current_->bundle || current_->bundle->bundlePath() != path) openPane(path);
  });
  reloadPaneList();
  NSApplicationSetMainWindow(this);
}

NSPreferencesHostWindow::~NSPreferencesHostWindow() {
  // The pane's widgets go before the window that holds them.
  current_.reset();
}

std::vector<std::string> NSPreferencesHostWindow::paneBundlePaths() {
  std::vector<std::string> paths;
  for (unsigned domain : {unsigned{NSUserDomainMask}, NSLocalDomainMask | NSSystemDomainMask}) {
    for (const std::u16string& folder :
         NSSearchPathForDirectoriesInDomains(NSPreferencePanesDirectory, domain, true)) {
      std::vector<std::string> found;
      std::error_code ec;
      // A folder that is missing or unreadable sets ec, which ends the loop without an exception;
      // the other folders are still searched.
      for (auto it = std::filesystem::directory_iterator(ustr::toUtf8(folder), ec);
           !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (it->path().extension() == ".prefPane" && it->is_directory(ec)) {
          found.push_back(it->path().string());
        }
      }
      // Directory order is unspecified, so each folder is sorted on its own: a Z.prefPane of the
      // user still comes before an A.prefPane of the system.
      std::sort(found.begin(), found.end());
      paths.insert(paths.end(), found.begin(), found.end());
    }
  }
  return paths;
}

void NSPreferencesHostWindow::reloadPaneList() {
  list_->clear();
  for (const std::string& path : paneBundlePaths()) {
    QString name = qtText(NSFileManager::defaultManager().displayNameAtPath(path));
    if (NSBundleRef bundle = NSBundle::bundleWithPath(path)) {
      // A CFBundleName that is absent, not a string or empty leaves the file's display name in
      // place.
      if (auto bundleName = cf::as<CFString>(bundle->objectForInfoDictionaryKey(u"CFBundleName"));
          bundleName && !bundleName->value().empty()) {
        name = qtText(bundleName->value());
      }
    }
    auto* item =
        new QListWidgetItem(NSWorkspace::sharedWorkspace().iconForFile(path)->icon(), name, list_);
    item->setData(kPathRole, QString::fromStdString(path));
    item->setToolTip(QString::fromStdString(path));
  }
}

bool NSPreferencesHostWindow::openPane(const std::string& path) {
  // One pane at a time: the one shown goes, its widgets and objects with it.
  current_.reset();
  auto loaded = std::make_unique<NSLoadedPane>(NSPreferencePaneLoad(path, registry_));
  QString name = QFileInfo(QString::fromStdString(path)).completeBaseName();
  for (const std::string& warning : loaded->warnings) platformLog(path + ": " + warning);
  for (int row = 0; row < list_->count(); ++row) {
    QListWidgetItem* item = list_->item(row);
    // Selecting a row here emits neither itemClicked nor itemActivated, so openPane is not entered
    // again. A path outside the list leaves the selection as it was.
    if (item->data(kPathRole).toString().toStdString() == path) list_->setCurrentItem(item);
  }
  if (!loaded->error.empty() || !loaded->mainView()) {
    std::string reason = loaded->error.empty() ? "it has no main view" : loaded->error;
    platformLog("cannot show the pane " + path + ": " + reason);
    // Both places are filled in one pass, so a pane whose name contains a literal %2 keeps it.
    problem_->setText(
        tr("The pane “%1” could not be loaded.\n\n%2").arg(name, QString::fromStdString(reason)));
    stack_->setCurrentWidget(problem_);
    return false;
  }
  problem_->clear();
  QWidget* view = loaded->mainView();
  paneArea_->layout()->addWidget(view);
  // A widget added to a parent that is already visible stays hidden until it is shown.
  view->show();
  stack_->setCurrentWidget(paneArea_);
  current_ = std::move(loaded);
  return true;
}
