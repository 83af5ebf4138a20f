// SPDX-License-Identifier: GPL-3.0-or-later
// The interface loader: splits the <objects> element off the file (interface_splitter.h), hands
// the rest to QUiLoader, then makes the objects and connects outlets, data sources and actions.
#include "appkit/interface_loader.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QSet>
#include <QTableView>
#include <QTextEdit>
#include <QUiLoader>
#include <map>

#include "appkit/interface_splitter.h"
#include "appkit/qt_text.h"
#include "appkit/sound_popup.h"
#include "appkit/table_view.h"
#include "appkit/window_accessibility.h"

namespace {

constexpr char kApplicationName[] = "NSApp";

using interface_file::ObjectEntry;

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// QUiLoader with the platform's own controls.
class PlatformUiLoader final : public QUiLoader {
 public:
  QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override {
    if (className == QLatin1String("SoundPopUpButton")) {
      auto* popup = new SoundPopUpButton(parent);
      popup->setObjectName(name);
      return popup;
    }
    return QUiLoader::createWidget(className, parent, name);
  }

  bool knowsWidgetClass(const QString& className) const {
    return className == QLatin1String("SoundPopUpButton") || availableWidgets().contains(className);
  }
};

// Qt's warnings while the widgets are built are problems of the file. Loading runs on the main
// thread, so one capture at a time is all there can be.
class WarningCapture {
 public:
  explicit WarningCapture(std::vector<std::string>* problems) {
    sink() = problems;
    previous() = qInstallMessageHandler(&WarningCapture::handle);
  }
  ~WarningCapture() {
    qInstallMessageHandler(previous());
    sink() = nullptr;
  }
  WarningCapture(const WarningCapture&) = delete;
  WarningCapture& operator=(const WarningCapture&) = delete;

 private:
  static std::vector<std::string>*& sink() {
    static std::vector<std::string>* problems = nullptr;
    return problems;
  }
  static QtMessageHandler& previous() {
    static QtMessageHandler handler = nullptr;
    return handler;
  }
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if ((type == QtWarningMsg || type == QtCriticalMsg) && sink()) {
      sink()->push_back(message.trimmed().toStdString());
      return;
    }
    if (QtMessageHandler handler = previous()) handler(type, context, message);
  }
};

// What the file leaves to Qt's defaults that keyboard and screen-reader users cannot do with:
// - A text field that no label names and the file names in no other way is named by its
//   placeholder, which Qt gives the accessibility service only as a description.
// - Tab leaves a table or list for the next control (Qt's default moves between its cells, so that
//   a table of many rows keeps the keyboard); the arrow keys move inside it.
void settleKeyboardAndNames(QWidget* root) {
  QSet<const QWidget*> labelled;
  for (const QLabel* label : root->findChildren<QLabel*>()) {
    if (label->buddy() && !label->text().isEmpty()) labelled.insert(label->buddy());
  }
  auto name = [&](QWidget* field, const QString& placeholder) {
    if (field->accessibleName().isEmpty() && !labelled.contains(field) && !placeholder.isEmpty()) {
      field->setAccessibleName(placeholder);
    }
  };
  for (QLineEdit* field : root->findChildren<QLineEdit*>()) {
    // A popup's own edit field is named by its popup.
    if (!qobject_cast<QComboBox*>(field->parentWidget())) name(field, field->placeholderText());
  }
  for (QTextEdit* field : root->findChildren<QTextEdit*>()) name(field, field->placeholderText());
  for (QPlainTextEdit* field : root->findChildren<QPlainTextEdit*>()) {
    name(field, field->placeholderText());
  }
  for (QAbstractItemView* view : root->findChildren<QAbstractItemView*>()) {
    view->setTabKeyNavigation(false);
  }
}

class Connector {
 public:
  Connector(const ClassRegistry& registry, InterfaceContents& contents, ObjectRef owner)
      : registry_(registry), contents_(contents), owner_(std::move(owner)) {}

  void indexQtObjects(QWidget* root) {
    if (!root) return;
    auto add = [&](QObject* object) {
      if (object->objectName().isEmpty()) return;
      qtObjects_.emplace(object->objectName().toStdString(), object);
    };
    add(root);
    for (QObject* child : root->findChildren<QObject*>()) add(child);
  }

  void makeObjects(const std::vector<ObjectEntry>& entries) {
    for (const auto& entry : entries) {
      if (entry.name == kApplicationName || contents_.objectNamed(entry.name) ||
          qtObjects_.count(entry.name)) {
        problem("line " + std::to_string(entry.line) + ": the name " + inQuotes(entry.name) +
                " is used twice");
        continue;
      }
      std::string error;
      ObjectRef object = registry_.instantiate(entry.className, &error);
      if (!object) {
        problem("line " + std::to_string(entry.line) + ": " + error + " (object " +
                inQuotes(entry.name) + ")");
        continue;
      }
      contents_.objects.emplace_back(entry.name, std::move(object));
    }
  }

  void connectOutlets() {
    if (owner_) {
      if (!registry_.classNamed(owner_->className)) {
        problem("unknown class " + owner_->className + " of the owner");
      } else {
        connectOutletsOf(*owner_, "the owner");
      }
    }
    for (auto& [name, object] : contents_.objects) connectOutletsOf(*object, inQuotes(name));
  }

  void connectDataSources() {
    for (const auto& [name, qobject] : qtObjects_) {
      QVariant property = qobject->property("dataSource");
      if (!property.isValid()) continue;
      auto* table = qobject_cast<QTableView*>(qobject);
      std::string sourceName = property.toString().toStdString();
      if (!table) {
        problem(inQuotes(name) + " has a data source but is not a table view");
        continue;
      }
      ObjectRef source = objectNamed(sourceName);
      if (!source) {
        problem("the data source " + inQuotes(sourceName) + " of " + inQuotes(name) +
                " is not an object of the file");
        continue;
      }
      if (!source->tableViewDataSource) {
        problem(inQuotes(sourceName) + " (" + source->className + "), the data source of " +
                inQuotes(name) + ", is not a table data source");
        continue;
      }
      QStringList identifiers = qobject->property("columnIdentifiers").toStringList();
      QVariant titleProperty = qobject->property("columnTitles");
      QStringList titles = titleProperty.toStringList();
      if (identifiers.isEmpty()) {
        problem("the table " + inQuotes(name) + " has no columnIdentifiers");
        continue;
      }
      if (titleProperty.isValid() && titles.size() != identifiers.size()) {
        problem("the table " + inQuotes(name) + " has " + std::to_string(identifiers.size()) +
                " columnIdentifiers but " + std::to_string(titles.size()) + " columnTitles");
      }
      std::vector<NSTableColumn> columns;
      for (qsizetype i = 0; i < identifiers.size(); ++i) {
        std::u16string identifier = fromQtText(identifiers[i]);
        std::u16string title = i < titles.size() ? fromQtText(titles[i]) : std::u16string();
        columns.emplace_back(identifier, title);
      }
      const auto count = static_cast<int>(columns.size());
      NSTableView::setDataSource(table, source->tableViewDataSource, std::move(columns));
      QVariant stretch = qobject->property("stretchColumn");
      if (stretch.isValid()) {
        bool isNumber = false;
        int index = stretch.toInt(&isNumber);
        if (!isNumber || index < 0 || index >= count) {
          problem("the table " + inQuotes(name) + " has no column " +
                  stretch.toString().toStdString() + " to stretch");
          continue;
        }
        // One column takes the spare width; the others fit what they show.
        QHeaderView* header = table->horizontalHeader();
        header->setStretchLastSection(false);
        for (int i = 0; i < count; ++i) {
          header->setSectionResizeMode(
              i, i == index ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
        }
      }
    }
  }

  void connectActions() {
    for (const auto& [name, qobject] : qtObjects_) {
      QVariant property = qobject->property("action");
      if (!property.isValid()) continue;
      std::string selector = property.toString().toStdString();
      std::string control = inQuotes(name);
      if (selector.empty()) {
        problem(control + " has an empty action");
        continue;
      }
      ObjectRef target;
      std::string targetName = qobject->property("target").toString().toStdString();
      if (!targetName.empty()) {
        target = objectNamed(targetName);
        if (!target) {
          problem("the target " + inQuotes(targetName) + " of " + control +
                  " is not an object of the file");
          continue;
        }
      } else {
        target = contents_.objects.empty() ? owner_ : contents_.objects.front().second;
        if (!target) {
          problem(control + " sends " + selector + " but the file has no object to receive it");
          continue;
        }
      }
      const ActionDescription* action = registry_.actionOfClass(target->className, selector);
      if (!action) {
        problem("unknown action " + selector + " of class " + target->className + " (sent by " +
                control + ")");
        continue;
      }
      if (!connectSignal(qobject, target, action->perform)) {
        problem(control + " (" + qobject->metaObject()->className() + ") cannot send actions");
      }
    }
  }

 private:
  using Perform = std::function<void(ObjectInstance&, QObject*)>;

  void problem(std::string text) { contents_.problems.push_back(std::move(text)); }

  ObjectRef objectNamed(const std::string& name) {
    if (name == kApplicationName) return applicationObject();
    return contents_.objectNamed(name);
  }

  bool conforms(const ObjectInstance& object, const std::string& expected) const {
    if (expected == "NSObject") return true;
    if (expected == "NSApplicationDelegate") return object.applicationDelegate != nullptr;
    if (expected == "NSTableViewDataSource") return object.tableViewDataSource != nullptr;
    return registry_.isKindOfClass(object.className, expected);
  }

  void connectOutletsOf(ObjectInstance& self, const std::string& who) {
    for (const OutletDescription* outlet : registry_.outletsOfClass(self.className)) {
      OutletValue value;
      std::string found;
      bool ok = false;
      if (ObjectRef object = contents_.objectNamed(outlet->name)) {
        ok = conforms(*object, outlet->expectedClass);
        found = object->className;
        value.object = std::move(object);
      } else if (auto it = qtObjects_.find(outlet->name); it != qtObjects_.end()) {
        ok = outlet->expectedClass == "NSObject" ||
             it->second->inherits(outlet->expectedClass.c_str());
        found = it->second->metaObject()->className();
        value.qobject = it->second;
      } else {
        problem("missing outlet " + outlet->name + " of " + who + " (" + self.className +
                "): nothing in the file is named " + inQuotes(outlet->name));
        continue;
      }
      if (!ok) {
        problem("outlet " + outlet->name + " of " + who + " (" + self.className + ") expects " +
                outlet->expectedClass + " but " + inQuotes(outlet->name) + " is " + found);
        continue;
      }
      if (outlet->set) outlet->set(self, value);
    }
  }

  static bool connectSignal(QObject* control, const ObjectRef& target, const Perform& perform) {
    // The connection lives as long as the control does, and holds the target that long.
    auto send = [control, target, perform] { perform(*target, control); };
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
      QObject::connect(button, &QAbstractButton::clicked, control, send);
    } else if (auto* popup = qobject_cast<QComboBox*>(control)) {
      QObject::connect(popup, &QComboBox::activated, control, send);
    } else if (auto* action = qobject_cast<QAction*>(control)) {
      QObject::connect(action, &QAction::triggered, control, send);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      QObject::connect(edit, &QLineEdit::returnPressed, control, send);
    } else if (auto* slider = qobject_cast<QAbstractSlider*>(control)) {
      QObject::connect(slider, &QAbstractSlider::valueChanged, control, send);
    } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) {
      QObject::connect(spin, &QAbstractSpinBox::editingFinished, control, send);
    } else if (auto* view = qobject_cast<QAbstractItemView*>(control)) {
      QObject::connect(view, &QAbstractItemView::activated, control, send);
    } else {
      return false;
    }
    return true;
  }

  const ClassRegistry& registry_;
  InterfaceContents& contents_;
  ObjectRef owner_;
  // Every named Qt object of the file, the first of a name winning.
  std::map<std::string, QObject*> qtObjects_;
};

}  // namespace

ObjectRef InterfaceContents::objectNamed(std::string_view name) const {
  for (const auto& [objectName, object] : objects) {
    if (objectName == name) return object;
  }
  return nullptr;
}

InterfaceContents loadInterfaceFile(const std::string& path, const ObjectRef& owner,
                                    const ClassRegistry& registry) {
  InterfaceContents contents;
  const std::string fileName = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
  auto finish = [&]() -> InterfaceContents {
    for (auto& text : contents.problems) text = fileName + ": " + text;
    return std::move(contents);
  };

  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    contents.problems.push_back("cannot read " + path + ": " + file.errorString().toStdString());
    return finish();
  }
  interface_file::Parts parts;
  if (!interface_file::split(file.readAll(), &parts, &contents.problems)) return finish();

  // Before the first widget is built, so that no window is ever described as a mere filler.
  installWindowAccessibility();
  PlatformUiLoader loader;
  for (const auto& [className, line] : parts.widgetClasses) {
    if (!loader.knowsWidgetClass(className)) {
      contents.problems.push_back("line " + std::to_string(line) + ": unknown widget class " +
                                  className.toStdString());
    }
  }
  loader.setWorkingDirectory(QFileInfo(QString::fromStdString(path)).absoluteDir());
  QBuffer buffer(&parts.ui);
  buffer.open(QIODevice::ReadOnly);
  {
    WarningCapture capture(&contents.problems);
    contents.topLevelWidget.reset(loader.load(&buffer));
  }
  if (!contents.topLevelWidget) {
    contents.problems.push_back("the widgets could not be built: " +
                                loader.errorString().toStdString());
    return finish();
  }

  settleKeyboardAndNames(contents.topLevelWidget.get());
  Connector connector(registry, contents, owner);
  connector.indexQtObjects(contents.topLevelWidget.get());
  connector.makeObjects(parts.objects);
  connector.connectOutlets();
  connector.connectDataSources();
  connector.connectActions();
  return finish();
}

void NSShowWindowsVisibleAtLaunch(const InterfaceContents& contents) {
  QWidget* window = contents.topLevelWidget.get();
  if (!window) return;
  QVariant visible = window->property("visibleAtLaunch");
  if (visible.isValid() && !visible.toBool()) return;
  window->show();
  window->raise();
  window->activateWindow();
}
