// SPDX-License-Identifier: GPL-3.0-or-later
// The class-to-bundle records and the translation catalogues, read with QTranslator and kept per
// catalogue file for the program's life.
#include "appkit/bundle_additions.h"

#include <QLocale>
#include <QTranslator>
#include <map>
#include <memory>
#include <mutex>

#include "appkit/main_bundle.h"
#include "appkit/qt_text.h"

namespace {

// Finds the bundle that registered a class, and translates texts through Qt catalogues. The class
// records and the loaded catalogues are shared by the whole process under one mutex that is not
// recursive, so code holding it must not call a function here that locks it again.
// NSBundleLocalizedString gets its translator from the cache and returns the caller's own text
// when any step fails.
std::mutex& recordsMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, BundleRef, std::less<>>& classBundles() {
  static std::map<std::string, BundleRef, std::less<>> bundles;
  return bundles;
}

// One catalogue per bundle folder and table, loaded the first time it is asked for; a missing
// catalogue is remembered as null so the files are looked for once.
std::map<std::string, std::shared_ptr<QTranslator>>& catalogues() {
  static std::map<std::string, std::shared_ptr<QTranslator>> loaded;
  return loaded;
}

std::shared_ptr<QTranslator> catalogue(const NSBundle& bundle, const QString& table) {
  // The locale is part of the key, so after a change of default locale the same table is loaded
  // again for the new language.
  std::string key =
      bundle.bundlePath() + '\n' + table.toStdString() + '\n' + QLocale().name().toStdString();
  // Held through the load, so two threads asking for the same catalogue do not both read it.
  std::lock_guard lock(recordsMutex());
  auto it = catalogues().find(key);
  if (it != catalogues().end()) return it->second;
  auto translator = std::make_shared<QTranslator>();
  QString resources = QString::fromStdString(bundle.bundlePath() + "/Contents/Resources");
  // For the locale de_DE and the table Localizable, Qt's candidates include Localizable_de_DE.qm
  // and the shorter Localizable_de.qm.
  if (!translator->load(QLocale(), table, QStringLiteral("_"), resources, QStringLiteral(".qm"))) {
    translator.reset();
  }
  catalogues()[key] = translator;
  return translator;
}

}  // namespace

BundleRef NSBundleForClass(std::string_view className) {
  {
    std::lock_guard lock(recordsMutex());
    auto it = classBundles().find(className);
    if (it != classBundles().end()) return it->second;
  }
  return NSMainBundle();
}

void setBundleForClass(std::string_view className, BundleRef bundle) {
  std::lock_guard lock(recordsMutex());
  if (bundle) {
    classBundles()[std::string(className)] = std::move(bundle);
  } else if (auto it = classBundles().find(className); it != classBundles().end()) {
    classBundles().erase(it);
  }
}

std::u16string NSBundleLocalizedString(const BundleRef& bundle, const std::u16string& key,
                                       const std::u16string& value, const std::u16string& table) {
  const std::u16string& fallback = value.empty() ? key : value;
  if (!bundle) return fallback;
  QString tableName = table.empty() ? QStringLiteral("Localizable") : qtText(table);
  std::shared_ptr<QTranslator> translator = catalogue(*bundle, tableName);
  if (!translator) return fallback;
  QByteArray source = qtText(key).toUtf8();
  QString translated = translator->translate(tableName.toUtf8().constData(), source.constData());
  return translated.isEmpty() ? fallback : fromQtText(translated);
}
