// SPDX-License-Identifier: GPL-3.0-or-later
// The open panel on Qt's own (non-native) file dialog, which lets the panel decide what opening
// a bundle folder does and take a pane of installed applications beside its places.
#include "appkit/open_panel.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTextDocument>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "appkit/icon_files.h"
#include "appkit/qt_text.h"
#include "appkit/workspace.h"
#include "foundation/desktop_entries.h"

namespace {

// The item data of an installed application: its entry's file, and what the search looks in.
constexpr int kEntryPathRole = Qt::UserRole + 1;
constexpr int kSearchTextRole = Qt::UserRole + 2;
// The widest name column, in characters, that a panel leaves to the next file dialog.
constexpr int kKeptNameCharacters = 32;

bool allowsApplications(const std::vector<std::u16string>& types) {
  return std::any_of(types.begin(), types.end(), [](const std::u16string& type) {
    return qtText(type).compare(QStringLiteral("app"), Qt::CaseInsensitive) == 0;
  });
}

}  // namespace

NSOpenPanel* NSOpenPanel::openPanel() { return new NSOpenPanel(); }

NSOpenPanel::NSOpenPanel() : QFileDialog(nullptr) {
  setOption(QFileDialog::DontUseNativeDialog, true);
  // The icons of files and places come from regular files only, never waited on.
  setIconProvider(icon_files::fileIconProvider());
  setAcceptMode(QFileDialog::AcceptOpen);
  setFileMode(QFileDialog::ExistingFile);
  setDirectory(QDir::homePath());
  // Double-clicking a bundle enters it like any folder; step back out and choose it instead.
  connect(this, &QFileDialog::directoryEntered, this, &NSOpenPanel::chooseBundleEntered);
}

void NSOpenPanel::setAllowsMultipleSelection(bool allows) {
  setFileMode(allows ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  if (applications_) {
    applications_->setSelectionMode(allows ? QAbstractItemView::ExtendedSelection
                                           : QAbstractItemView::SingleSelection);
  }
}

bool NSOpenPanel::allowsMultipleSelection() const {
  return fileMode() == QFileDialog::ExistingFiles;
}

void NSOpenPanel::setAllowedFileTypes(std::vector<std::u16string> types) {
  allowedTypes_ = std::move(types);
  showInstalledApplications(allowsApplications(allowedTypes_));
  if (allowedTypes_.empty()) {
    setNameFilter(QString());
    return;
  }
  QStringList patterns;
  for (const auto& type : allowedTypes_) patterns << QStringLiteral("*.") + qtText(type);
  // Folders stay listed whatever the filter, so the user can still move through them.
  setNameFilter(tr("Allowed files (%1)").arg(patterns.join(QLatin1Char(' '))));
}

bool NSOpenPanel::isApplicationBundle(const QString& path) {
  QFileInfo info(path);
  return info.isDir() && info.fileName().endsWith(QStringLiteral(".app"), Qt::CaseInsensitive) &&
         QFileInfo(QDir(path).filePath(QStringLiteral("Contents/Info.plist"))).isFile();
}

bool NSOpenPanel::isAllowed(const QString& path) const {
  if (allowedTypes_.empty()) return true;
  QString suffix = QFileInfo(path).suffix();
  for (const auto& type : allowedTypes_) {
    if (suffix.compare(qtText(type), Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

void NSOpenPanel::showInstalledApplications(bool show) {
  if (!show) {
    if (applicationsPane_) applicationsPane_->hide();
    choosingApplication_ = false;
    return;
  }
  if (applicationsPane_) {
    fillInstalledApplications();
    applicationsPane_->show();
    return;
  }
  applicationsPane_ = new QWidget(this);
  applicationsPane_->setObjectName(QStringLiteral("installedApplicationsPane"));
  auto* layout = new QVBoxLayout(applicationsPane_);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* title = new QLabel(tr("&Applications"), applicationsPane_);
  search_ = new QLineEdit(applicationsPane_);
  search_->setObjectName(QStringLiteral("applicationSearch"));
  search_->setPlaceholderText(tr("Search applications"));
  search_->setAccessibleName(tr("Search applications"));
  search_->setClearButtonEnabled(true);
  applications_ = new QListView(applicationsPane_);
  applications_->setObjectName(QStringLiteral("installedApplications"));
  applications_->setAccessibleName(tr("Applications"));
  applications_->setIconSize(QSize(24, 24));
  applications_->setUniformItemSizes(true);
  applications_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  applications_->setSelectionMode(allowsMultipleSelection() ? QAbstractItemView::ExtendedSelection
                                                            : QAbstractItemView::SingleSelection);
  title->setBuddy(search_);
  layout->addWidget(title);
  layout->addWidget(search_);
  layout->addWidget(applications_);

  applicationModel_ = new QStandardItemModel(this);
  applicationFilter_ = new QSortFilterProxyModel(this);
  applicationFilter_->setSourceModel(applicationModel_);
  applicationFilter_->setFilterRole(kSearchTextRole);
  applicationFilter_->setFilterCaseSensitivity(Qt::CaseInsensitive);
  applications_->setModel(applicationFilter_);
  fillInstalledApplications();

  connect(search_, &QLineEdit::textChanged, this, &NSOpenPanel::searchChanged);
  // Return in the search field chooses what it found: the selection, else the first match.
  connect(search_, &QLineEdit::returnPressed, this, [this] {
    if (applications_->selectionModel()->selectedIndexes().isEmpty()) {
      if (applicationFilter_->rowCount() == 0) return;
      applications_->setCurrentIndex(applicationFilter_->index(0, 0));
    }
    accept();
  });
  connect(applications_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &NSOpenPanel::applicationSelectionChanged);
  // A double click or Return on an application chooses it (and it alone).
  connect(applications_, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
    if (!index.isValid()) return;
    if (!applications_->selectionModel()->isSelected(index)) applications_->setCurrentIndex(index);
    accept();
  });
  if (QPushButton* open = openButton()) open->installEventFilter(this);
  connect(this, &QFileDialog::currentChanged, this, &NSOpenPanel::fileSideUsed);
  if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    connect(name, &QLineEdit::textEdited, this, &NSOpenPanel::fileSideUsed);
  }

  // Beside the places, at the left of the file browser; at the far left when the dialog's
  // layout is not the one known.
  // Wide enough for the names of most applications.
  const int character = fontMetrics().averageCharWidth();
  applicationsPane_->setMinimumWidth(character * 30);
  if (auto* splitter = findChild<QSplitter*>(QStringLiteral("splitter"))) {
    splitter->insertWidget(0, applicationsPane_);
    splitter->setCollapsible(0, false);
    // The dialog put back the column widths that the last file dialog of any Qt program left;
    // the file list takes what the applications and the places (as wide as their names) leave.
    int places = character * 16;
    if (auto* sidebar = findChild<QListView*>(QStringLiteral("sidebar"))) {
      places =
          std::clamp(sidebar->sizeHintForColumn(0) + character * 3, character * 12, character * 24);
    }
    const int total = 960;
    splitter->setSizes({character * 30, places, std::max(total - character * 30 - places, 1)});
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 0);
    splitter->setStretchFactor(2, 1);
  }
  if (auto* grid = qobject_cast<QGridLayout*>(this->layout());
      grid && !findChild<QSplitter*>(QStringLiteral("splitter"))) {
    grid->addWidget(applicationsPane_, 0, grid->columnCount(), grid->rowCount(), 1);
  }
  // The name column takes the width left, so that the other columns stay in view.
  if (auto* details = findChild<QTreeView*>(QStringLiteral("treeView"))) {
    keptNameWidth_ = std::min(details->header()->sectionSize(0), character * kKeptNameCharacters);
    details->header()->setStretchLastSection(false);
    details->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  }
  resize(std::max(width(), 960), std::max(height(), 520));
}

NSOpenPanel::~NSOpenPanel() {
  // The dialog keeps its layout for every Qt program of the user (QtProject.conf) when it goes:
  // leave it as the dialog knows it, without the applications pane and with its usual columns.
  // Nothing of the pane may be asked for while the dialog takes itself apart.
  if (QPushButton* open = openButton()) open->removeEventFilter(this);
  choosingApplication_ = false;
  clearing_ = true;
  search_ = nullptr;
  applications_ = nullptr;
  if (applicationsPane_) {
    applicationsPane_->hide();
    applicationsPane_->setParent(nullptr);
    delete applicationsPane_;
    applicationsPane_ = nullptr;
  }
  // The name column as wide as it came, not as this wide panel stretched it: the next dialog,
  // often a narrower one (other programs' too, Qt 5's among them), would show no other column.
  if (auto* details = findChild<QTreeView*>(QStringLiteral("treeView"));
      details && keptNameWidth_) {
    details->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    details->header()->setStretchLastSection(true);
    details->header()->resizeSection(0, keptNameWidth_);
  }
}

void NSOpenPanel::fillInstalledApplications() {
  std::vector<DesktopEntry> entries = desktop_entries::installedApplications();
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [](const DesktopEntry& entry) { return !entry.shown; }),
                entries.end());
  std::stable_sort(entries.begin(), entries.end(),
                   [](const DesktopEntry& a, const DesktopEntry& b) {
                     return QString::localeAwareCompare(qtText(a.name).toCaseFolded(),
                                                        qtText(b.name).toCaseFolded()) < 0;
                   });
  applicationModel_->clear();
  NSWorkspace& workspace = NSWorkspace::sharedWorkspace();
  for (const DesktopEntry& entry : entries) {
    QString name = qtText(entry.name);
    auto* item = new QStandardItem(workspace.iconForApplication(entry)->icon(),
                                   name.isEmpty() ? QString::fromStdString(entry.id) : name);
    item->setData(QString::fromStdString(entry.path), kEntryPathRole);
    item->setData(name + QLatin1Char('\n') + qtText(entry.unlocalizedName) + QLatin1Char('\n') +
                      QString::fromStdString(entry.id),
                  kSearchTextRole);
    // A tool tip that looks like markup is drawn as markup: the file name of an entry is text.
    item->setToolTip(Qt::convertFromPlainText(QString::fromStdString(entry.id)));
    applicationModel_->appendRow(item);
  }
}

QStringList NSOpenPanel::selectedApplications() const {
  QStringList paths;
  if (!applications_ || !applicationsPane_ || !applicationsPane_->isVisibleTo(this)) return paths;
  // In the order the user chose them.
  for (const QModelIndex& index : applications_->selectionModel()->selectedIndexes()) {
    paths << index.data(kEntryPathRole).toString();
  }
  return paths;
}

void NSOpenPanel::applicationSelectionChanged() {
  if (clearing_ || !applications_) return;
  bool wasChoosing = std::exchange(choosingApplication_,
                                   !applications_->selectionModel()->selectedIndexes().isEmpty());
  if (!choosingApplication_) {
    // Nothing left to open (the search hid the selection): Open is the file name's again.
    auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (wasChoosing && name && name->text().isEmpty()) {
      if (QPushButton* open = openButton()) open->setEnabled(false);
    }
    return;
  }
  // One choice at a time: the files' selection goes, and with it what the dialog would open.
  clearing_ = true;
  if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->clear();
  for (auto* view : findChildren<QAbstractItemView*>()) {
    if (view != applications_ && view->selectionModel()) view->clearSelection();
  }
  clearing_ = false;
  // The dialog enables its Open button only for a file name; an application is as good.
  if (QPushButton* open = openButton()) open->setEnabled(true);
}

QPushButton* NSOpenPanel::openButton() const {
  auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  return box ? box->button(QDialogButtonBox::Open) : nullptr;
}

void NSOpenPanel::searchChanged(const QString& text) {
  if (!applications_) return;
  applicationFilter_->setFilterFixedString(text);
  // What the search found is what Return would choose: the first match, unless the user already
  // selected one of those shown. Selecting it shows so, and lets Open choose it too.
  if (!applications_->selectionModel()->selectedIndexes().isEmpty()) return;
  if (!text.isEmpty() && applicationFilter_->rowCount() > 0) {
    applications_->setCurrentIndex(applicationFilter_->index(0, 0));
    return;
  }
  // A selection that the search hid is gone, and with it what Open would choose.
  applicationSelectionChanged();
}

bool NSOpenPanel::eventFilter(QObject* watched, QEvent* event) {
  // The dialog sets its Open button from the file name whenever its own views change (a folder's
  // listing arriving late, say), which would disable it under a chosen application.
  if (event->type() == QEvent::EnabledChange && watched == openButton() && choosingApplication_ &&
      !openButton()->isEnabled() && !selectedApplications().isEmpty()) {
    openButton()->setEnabled(true);
  }
  return QFileDialog::eventFilter(watched, event);
}

void NSOpenPanel::fileSideUsed() {
  if (clearing_ || !applications_) return;
  choosingApplication_ = false;
  clearing_ = true;
  applications_->clearSelection();
  clearing_ = false;
}

void NSOpenPanel::accept() {
  if (choosingApplication_) {
    QStringList entries = selectedApplications();
    if (entries.isEmpty()) return;
    chosen_ = entries;
    emit filesSelected(entries);
    QDialog::accept();
    return;
  }
  const QStringList files = selectedFiles();
  if (files.isEmpty()) return;
  bool anyBundle = false;
  for (const QString& file : files) anyBundle = anyBundle || isApplicationBundle(file);
  for (const QString& file : files) {
    bool bundle = isApplicationBundle(file);
    bool plainFile = QFileInfo(file).isFile();
    if ((bundle || plainFile) && !isAllowed(file)) return;
    // With bundles among the choice, everything must be choosable; without, the dialog itself
    // enters folders and explains names that do not exist.
    if (anyBundle && !bundle && !plainFile) return;
  }
  // The completion handler runs inside the accept below, so the choice is in place first.
  chosen_ = files;
  if (!anyBundle) {
    QFileDialog::accept();
    return;
  }
  emit filesSelected(files);
  QDialog::accept();
}

void NSOpenPanel::chooseBundleEntered(const QString& folder) {
  if (!isApplicationBundle(folder)) return;
  QFileInfo info(folder);
  setDirectory(info.absolutePath());
  selectFile(info.fileName());
  accept();
}

void NSOpenPanel::beginSheetModalForWindow(QWidget* window,
                                           std::function<void(NSModalResponse)> handler) {
  if (window) {
    setParent(window, windowFlags() | Qt::Dialog);
    setWindowModality(Qt::WindowModal);
  } else {
    setWindowModality(Qt::ApplicationModal);
  }
  connect(
      this, &QDialog::finished, this,
      [this, handler = std::move(handler)](int result) {
        if (handler)
          handler(result == QDialog::Accepted ? NSModalResponseOK : NSModalResponseCancel);
        deleteLater();
      },
      Qt::SingleShotConnection);
  show();
  raise();
  activateWindow();
}

NSModalResponse NSOpenPanel::runModal() {
  return exec() == QDialog::Accepted ? NSModalResponseOK : NSModalResponseCancel;
}

std::vector<CFURLRef> NSOpenPanel::URLs() const {
  std::vector<CFURLRef> urls;
  if (result() != QDialog::Accepted) return urls;
  for (const QString& file : chosen_) {
    urls.push_back(CFURL::fileURLWithPath(QDir::cleanPath(file).toStdString()));
  }
  return urls;
}
