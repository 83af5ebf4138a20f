// The open panel on Qt's own (non-native) file dialog, which lets the panel decide what opening
// a bundle folder does.
#include "appkit/open_panel.h"

#include <QDir>
#include <QFileInfo>

#include "appkit/qt_text.h"

NSOpenPanel* NSOpenPanel::openPanel() { return new NSOpenPanel(); }

NSOpenPanel::NSOpenPanel() : QFileDialog(nullptr) {
  setOption(QFileDialog::DontUseNativeDialog, true);
  setAcceptMode(QFileDialog::AcceptOpen);
  setFileMode(QFileDialog::ExistingFile);
  setDirectory(QDir::homePath());
  // Double-clicking a bundle enters it like any folder; step back out and choose it instead.
  connect(this, &QFileDialog::directoryEntered, this, &NSOpenPanel::chooseBundleEntered);
}

void NSOpenPanel::setAllowsMultipleSelection(bool allows) {
  setFileMode(allows ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
}

bool NSOpenPanel::allowsMultipleSelection() const {
  return fileMode() == QFileDialog::ExistingFiles;
}

void NSOpenPanel::setAllowedFileTypes(std::vector<std::u16string> types) {
  allowedTypes_ = std::move(types);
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

void NSOpenPanel::accept() {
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
