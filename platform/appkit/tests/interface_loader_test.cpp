// SPDX-License-Identifier: GPL-3.0-or-later
// Interface files: objects made from the class registry (a C++ class and one defined by
// functions alone, as a script bridge defines them), outlets, actions, data sources, the owner,
// and the problem list of broken files.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <map>

#include "appkit/application.h"
#include "appkit/interface_loader.h"
#include "appkit/interface_splitter.h"
#include "appkit/table_view.h"

namespace {

// Writes small interface files, loads them with NSLoadInterfaceFile and checks the objects made,
// the outlets set, the actions received and the problems reported. Text helpers put widgets and
// objects into a file whose top-level widget is "window"; the fixture stores each text in a
// temporary folder and loads it with the classes of testRegistry(). Controller and the scripted
// class's property map record what is done to them, and the tests compare these records. The
// application object is shared, so the fixture resets it around each test.
struct Controller : NSTableViewDataSource {
  QWidget* window = nullptr;
  QPushButton* okButton = nullptr;
  QTableView* table = nullptr;
  // Keeps the calls in order together with their senders, so one comparison covers action, sender
  // and order.
  std::vector<std::pair<std::string, QObject*>> sent;
  std::vector<std::u16string> rows{u"first", u"second"};

  void setWindow(QWidget* w) { window = w; }
  void setOkButton(QPushButton* b) { okButton = b; }
  void setTable(QTableView* t) { table = t; }
  void go(QObject* sender) { sent.emplace_back("go:", sender); }
  void pick(QObject* sender) { sent.emplace_back("pick:", sender); }

  std::int64_t numberOfRowsInTableView(QTableView*) override {
    return static_cast<std::int64_t>(rows.size());
  }
  CFTypeRef tableViewObjectValueForTableColumnRow(QTableView*, const NSTableColumn& column,
                                                  std::int64_t row) override {
    // Joins row and column into one text, such as "second/a" for row 1 of column "a", so a test
    // sees that both arrived. The row is not range-checked and has to be below rows.size().
    return cf::string(rows[static_cast<std::size_t>(row)] + u"/" + column.identifier());
  }
};

// Serves as an application delegate and, since it is no NSTableViewDataSource, also as the object
// that a table must refuse.
struct AppController : NSApplicationDelegate {};

// A class with no C++ type of its own: its instances are property maps, as a script object's
// would be, and its outlets and actions are plain functions.
using Properties = std::map<std::string, std::string>;

ClassDescription scriptedClass() {
  ClassDescription description;
  description.name = "ScriptedHelper";
  description.superclassName = "NSObject";
  description.create = [] {
    auto instance = std::make_shared<ObjectInstance>();
    instance->object = std::make_shared<Properties>();
    return instance;
  };
  auto props = [](ObjectInstance& self) -> Properties& {
    return *static_cast<Properties*>(self.object.get());
  };
  description.outlets.push_back(
      {"label", "QLabel", [props](ObjectInstance& self, const OutletValue& value) {
         props(self)["label"] = value.qobject->objectName().toStdString();
       }});
  description.outlets.push_back(
      {"controller", "Controller", [props](ObjectInstance& self, const OutletValue& value) {
         props(self)["controller"] = value.object->className;
       }});
  description.actions.push_back({"ping:", [props](ObjectInstance& self, QObject* sender) {
                                   props(self)["pinged by"] = sender->objectName().toStdString();
                                 }});
  return description;
}

ClassRegistry testRegistry() {
  ClassRegistry registry;
  registry.registerClass(ClassBuilder<Controller>("Controller")
                             .superclass("NSObject")
                             .outlet("window", &Controller::setWindow)
                             .outlet("okButton", &Controller::setOkButton)
                             .outlet("table", &Controller::setTable)
                             .action("go:", &Controller::go)
                             .action("pick:", &Controller::pick)
                             .build());
  // A subclass inherits the outlets and actions.
  registry.registerClass(
      ClassBuilder<Controller>("SpecialController").superclass("Controller").build());
  registry.registerClass(ClassBuilder<AppController>("AppController").build());
  registry.registerClass(scriptedClass());
  return registry;
}

// Builds a string property marked stdset="0", Qt Designer's mark for a dynamic property, one that
// the widget class does not declare. The value goes in unescaped, so it must not contain XML
// markup characters.
std::string property(const char* name, const std::string& value) {
  return std::string("<property name=\"") + name + "\" stdset=\"0\"><string>" + value +
         "</string></property>";
}

// A file with the given widgets inside a top-level widget "window", and the given objects.
std::string uiFile(const std::string& widgets, const std::string& objects) {
  // With no objects the <objects> element is left out altogether. One test searches for the line
  // that closes the layout in order to insert an action after it, so the spacing of that line
  // matters.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ui version=\"4.0\">\n"
         " <class>Test</class>\n <widget class=\"QWidget\" name=\"window\">\n"
         "  <layout class=\"QVBoxLayout\" name=\"layout\">\n" +
         widgets + "  </layout>\n </widget>\n" +
         (objects.empty() ? "" : " <objects>\n" + objects + " </objects>\n") + "</ui>\n";
}

// The extra text goes inside the widget element, so it can hold child items, such as the entries
// of a combo box, as well as properties.
std::string item(const std::string& widgetClass, const std::string& name,
                 const std::string& properties = "") {
  return "   <item><widget class=\"" + widgetClass + "\" name=\"" + name + "\">" + properties +
         "</widget></item>\n";
}

std::string object(const std::string& objectClass, const std::string& name) {
  return "  <object class=\"" + objectClass + "\" name=\"" + name + "\"/>\n";
}

// A table that fills Controller's "table" outlet. A file using it also needs an object named
// "controller" for its data source. Identifiers are lower case and titles upper case, so a mix-up
// of the two would show.
const std::string kTable =
    item("QTableView", "table",
         property("dataSource", "controller") +
             "<property name=\"columnIdentifiers\" stdset=\"0\"><stringlist><string>a</string>"
             "<string>b</string></stringlist></property>"
             "<property name=\"columnTitles\" stdset=\"0\"><stringlist><string>A</string>"
             "<string>B</string></stringlist></property>");

class InterfaceLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion here keeps the test body from running without a folder.
    ASSERT_TRUE(folder.isValid());
    // Clears what a test elsewhere in the process may have left, such as a delegate or a pending
    // termination; TearDown does the same for the tests that follow.
    NSApp().resetForTesting();
  }
  void TearDown() override { NSApp().resetForTesting(); }

  std::string write(const std::string& text) {
    // The counter gives each file its own name, so a test can load several without overwriting
    // one.
    std::string path = folder.filePath(QStringLiteral("file%1.ui").arg(++count)).toStdString();
    // The temporary stream is destroyed at the end of this statement, so the text is on disk
    // before the path is returned.
    std::ofstream(path) << text;
    return path;
  }

  InterfaceContents load(const std::string& text, const ObjectRef& owner = nullptr) {
    return loadInterfaceFile(write(text), owner, registry);
  }

  QTemporaryDir folder;
  int count = 0;
  ClassRegistry registry = testRegistry();
};

template <class T>
T* widget(const InterfaceContents& contents, const char* name) {
  return contents.topLevelWidget->findChild<T*>(QString::fromLatin1(name));
}

TEST_F(InterfaceLoader, MakesTheObjectsAndConnectsOutletsActionsAndDataSources) {
  std::string widgets =
      item("QPushButton", "okButton", property("action", "go:")) +
      item("QComboBox", "popup",
           property("action", "pick:") +
               "<item><property name=\"text\"><string>one</string></property></item>"
               "<item><property name=\"text\"><string>two</string></property></item>") +
      item("QLabel", "label") +
      item("QPushButton", "pingButton",
           property("action", "ping:") + property("target", "helper")) +
      item("QPushButton", "quitButton",
           property("action", "terminate:") + property("target", "NSApp")) +
      kTable;
  std::string text = uiFile(
      widgets, object("SpecialController", "controller") + object("ScriptedHelper", "helper"));
  // A QAction of the window sends too.
  text.insert(text.find("  </layout>") + std::string("  </layout>\n").size(),
              "  <action name=\"saveAction\">" + property("action", "go:") + "</action>\n");
  InterfaceContents contents = load(text);
  ASSERT_TRUE(contents.problems.empty()) << contents.problems.front();
  ASSERT_TRUE(contents.topLevelWidget);
  ASSERT_EQ(contents.objects.size(), 2u);
  EXPECT_EQ(contents.objects[0].first, "controller");
  EXPECT_EQ(contents.objects[1].first, "helper");

  auto& controller = ClassBuilder<Controller>::objectOf(*contents.objectNamed("controller"));
  auto& helper = *static_cast<Properties*>(contents.objectNamed("helper")->object.get());
  EXPECT_EQ(controller.window, contents.topLevelWidget.get());
  EXPECT_EQ(controller.okButton, widget<QPushButton>(contents, "okButton"));
  EXPECT_EQ(controller.table, widget<QTableView>(contents, "table"));
  EXPECT_EQ(helper["label"], "label");
  EXPECT_EQ(helper["controller"], "SpecialController");

  // Actions go to the first object unless a target is named, with the control as sender.
  QTest::mouseClick(widget<QPushButton>(contents, "okButton"), Qt::LeftButton);
  auto* popup = widget<QComboBox>(contents, "popup");
  QTest::keyClick(popup, Qt::Key_Down);
  auto* save = contents.topLevelWidget->findChild<QAction*>(QStringLiteral("saveAction"));
  ASSERT_TRUE(save);
  save->trigger();
  using Sent = std::vector<std::pair<std::string, QObject*>>;
  EXPECT_EQ(
      controller.sent,
      (Sent{{"go:", widget<QPushButton>(contents, "okButton")}, {"pick:", popup}, {"go:", save}}));
  QTest::mouseClick(widget<QPushButton>(contents, "pingButton"), Qt::LeftButton);
  EXPECT_EQ(helper["pinged by"], "pingButton");
  EXPECT_FALSE(NSApp().isTerminating());
  QTest::mouseClick(widget<QPushButton>(contents, "quitButton"), Qt::LeftButton);
  EXPECT_TRUE(NSApp().isTerminating());

  // The table shows the data source's rows in the file's columns.
  QTableView* table = controller.table;
  ASSERT_TRUE(table->model());
  EXPECT_EQ(table->model()->rowCount(), 2);
  EXPECT_EQ(table->model()->columnCount(), 2);
  EXPECT_EQ(table->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("B"));
  EXPECT_EQ(table->model()->index(1, 0).data().toString(), QStringLiteral("second/a"));
}

TEST_F(InterfaceLoader, TheOwnersOutletsConnectTooAndTheApplicationTakesItsDelegateFromTheFile) {
  InterfaceContents contents =
      load(uiFile("", object("AppController", "delegate")), applicationObject());
  ASSERT_TRUE(contents.problems.empty()) << contents.problems.front();
  ASSERT_TRUE(NSApp().delegate());
  EXPECT_EQ(NSApp().delegate(), contents.objectNamed("delegate")->applicationDelegate);

  NSApp().resetForTesting();
  contents = load(uiFile("", object("Controller", "delegate")), applicationObject());
  EXPECT_FALSE(NSApp().delegate());
  EXPECT_NE(std::find_if(contents.problems.begin(), contents.problems.end(),
                         [](const std::string& p) {
                           return p.find(
                                      "outlet delegate of the owner (NSApplication) expects "
                                      "NSApplicationDelegate but \"delegate\" is Controller") !=
                                  std::string::npos;
                         }),
            contents.problems.end());
}

TEST_F(InterfaceLoader, EveryProblemOfABrokenFileIsReported) {
  const std::string button = item("QPushButton", "okButton", property("action", "go:"));
  const std::string controller = object("Controller", "controller");
  struct Case {
    const char* what;
    std::string file;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"unknown object class", uiFile(button + kTable, object("Nope", "x") + controller),
       "unknown class Nope (object \"x\")"},
      {"unknown widget class", uiFile(button + kTable + item("QFancyThing", "fancy"), controller),
       "unknown widget class QFancyThing"},
      {"missing outlet", uiFile(kTable, controller),
       "missing outlet okButton of \"controller\" (Controller): nothing in the file is named "
       "\"okButton\""},
      {"outlet of the wrong class", uiFile(item("QLabel", "okButton") + kTable, controller),
       "outlet okButton of \"controller\" (Controller) expects QPushButton but \"okButton\" is "
       "QLabel"},
      {"unknown action",
       uiFile(button + kTable + item("QPushButton", "b2", property("action", "fly:")), controller),
       "unknown action fly: of class Controller (sent by \"b2\")"},
      {"unknown target",
       uiFile(
           button + kTable +
               item("QPushButton", "b2", property("action", "go:") + property("target", "nobody")),
           controller),
       "the target \"nobody\" of \"b2\" is not an object of the file"},
      {"no object to send to", uiFile(button, ""),
       "\"okButton\" sends go: but the file has no object to receive it"},
      {"a control that cannot send",
       uiFile(button + kTable + item("QLabel", "caption", property("action", "go:")), controller),
       "\"caption\" (QLabel) cannot send actions"},
      {"not a data source",
       uiFile(
           button + kTable +
               item("QTableView", "other",
                    property("dataSource", "helper") + "<property name=\"columnIdentifiers\" "
                                                       "stdset=\"0\"><stringlist><string>a</string>"
                                                       "</stringlist></property>"),
           controller + object("AppController", "helper")),
       "\"helper\" (AppController), the data source of \"other\", is not a table data source"},
      {"a table without columns",
       uiFile(button + item("QTableView", "table", property("dataSource", "controller")),
              controller),
       "the table \"table\" has no columnIdentifiers"},
      {"a column to stretch that the table lacks",
       uiFile(button + item("QTableView", "table",
                            property("dataSource", "controller") +
                                "<property name=\"columnIdentifiers\" stdset=\"0\"><stringlist>"
                                "<string>a</string></stringlist></property>"
                                "<property name=\"stretchColumn\" stdset=\"0\"><number>1"
                                "</number></property>"),
              controller),
       "the table \"table\" has no column 1 to stretch"},
      {"a name used twice", uiFile(button + kTable, controller + object("Controller", "okButton")),
       "the name \"okButton\" is used twice"},
      {"malformed XML", "<ui version=\"4.0\"><widget class=\"QWidget\" name=\"w\"></ui>",
       "malformed interface file, line 1"},
      {"not an interface file", "<plist version=\"1.0\"><dict/></plist>",
       "not an interface file: the root element is <plist>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = write(c.file);
    InterfaceContents contents = loadInterfaceFile(path, nullptr, registry);
    std::string fileName = std::filesystem::path(path).filename().string();
    ASSERT_FALSE(contents.problems.empty());
    bool found = false;
    for (const auto& p : contents.problems) {
      EXPECT_EQ(p.rfind(fileName + ": ", 0), 0u) << p;
      found = found || p.find(c.expected) != std::string::npos;
    }
    EXPECT_TRUE(found) << "got: " << contents.problems.front();
    // Nothing else of these files is wrong (Qt's own warning about a class it cannot build
    // aside).
    if (std::string(c.what) != "unknown widget class") {
      EXPECT_EQ(contents.problems.size(), 1u) << contents.problems.back();
    }
  }

  InterfaceContents missing = loadInterfaceFile(
      folder.filePath(QStringLiteral("absent.ui")).toStdString(), nullptr, registry);
  ASSERT_EQ(missing.problems.size(), 1u);
  EXPECT_NE(missing.problems.front().find("absent.ui: cannot read"), std::string::npos);
  EXPECT_FALSE(missing.topLevelWidget);
}

// Widgets nested in widgets, so that the innermost element lies at the given depth (<ui> is 1).
std::string nestedWidgets(int depth) {
  std::string text = "<ui version=\"4.0\">";
  // Starts at 2 because <ui> is level 1: a depth of 3 gives widget w2 with w3 inside it. The names
  // carry the level, so the innermost one can be looked up.
  for (int level = 2; level <= depth; ++level) {
    text += "<widget class=\"QWidget\" name=\"w" + std::to_string(level) + "\">";
  }
  for (int level = 2; level <= depth; ++level) text += "</widget>";
  return text + "</ui>";
}

// Qt's loader recurses per element: a file nested past the limit is refused before it sees it,
// with one problem naming the limit, and one at the limit loads whole.
TEST_F(InterfaceLoader, FilesNestedBeyondTheLimitAreRefusedUnread) {
  const int limit = interface_file::kMaxElementDepth;
  InterfaceContents atLimit = load(nestedWidgets(limit));
  EXPECT_TRUE(atLimit.problems.empty()) << atLimit.problems.front();
  ASSERT_TRUE(atLimit.topLevelWidget);
  EXPECT_TRUE(widget<QWidget>(atLimit, ("w" + std::to_string(limit)).c_str()));

  for (int depth : {limit + 1, 50'000}) {
    SCOPED_TRACE(depth);
    InterfaceContents tooDeep = load(nestedWidgets(depth));
    EXPECT_FALSE(tooDeep.topLevelWidget);
    ASSERT_EQ(tooDeep.problems.size(), 1u);
    EXPECT_NE(tooDeep.problems.front().find("line 1: elements nested deeper than " +
                                            std::to_string(limit) + " levels"),
              std::string::npos)
        << tooDeep.problems.front();
  }
}

// What a screen reader and the keyboard get of a file that says nothing about them.
TEST_F(InterfaceLoader, WindowsAreWindowsFieldsAreNamedAndTabLeavesTables) {
  InterfaceContents contents = load(R"(<ui version="4.0"><widget class="QWidget" name="window">
  <property name="windowTitle"><string>Notes</string></property>
  <widget class="QLineEdit" name="bare"><property name="placeholderText"><string>A new note</string></property></widget>
  <widget class="QLabel" name="label"><property name="text"><string>&amp;Find:</string></property>
   <property name="buddy"><cstring>labelled</cstring></property></widget>
  <widget class="QLineEdit" name="labelled"><property name="placeholderText"><string>Word</string></property></widget>
  <widget class="QLineEdit" name="named"><property name="placeholderText"><string>Hint</string></property>
   <property name="accessibleName"><string>Tag</string></property></widget>
  <widget class="QTableView" name="table"/>
  <widget class="QWidget" name="group"/>
 </widget></ui>)");
  ASSERT_TRUE(contents.problems.empty()) << contents.problems.front();
  QWidget* window = contents.topLevelWidget.get();
  auto role = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->role(); };
  EXPECT_EQ(role(window), QAccessible::Window);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(window)->text(QAccessible::Name), "Notes");
  EXPECT_EQ(role(widget<QWidget>(contents, "group")), QAccessible::Client) << "inside: a filler";
  EXPECT_EQ(widget<QLineEdit>(contents, "bare")->accessibleName(), "A new note");
  EXPECT_EQ(widget<QLineEdit>(contents, "labelled")->accessibleName(), "") << "its label names it";
  EXPECT_EQ(widget<QLineEdit>(contents, "named")->accessibleName(), "Tag");
  EXPECT_FALSE(widget<QTableView>(contents, "table")->tabKeyNavigation());

  // A view that the file made top-level and a host then takes in (a pane's) is a window no more.
  QWidget host;
  window->setParent(&host);
  EXPECT_EQ(role(window), QAccessible::Client);
  window->setParent(nullptr);
}

TEST(ClassRegistry, SubclassesInheritOutletsAndActionsAndUnknownClassesAreRefused) {
  ClassRegistry registry = testRegistry();
  EXPECT_TRUE(registry.isKindOfClass("SpecialController", "Controller"));
  EXPECT_TRUE(registry.isKindOfClass("SpecialController", "NSObject"));
  EXPECT_FALSE(registry.isKindOfClass("Controller", "SpecialController"));
  EXPECT_EQ(registry.outletsOfClass("SpecialController").size(), 3u);
  EXPECT_TRUE(registry.actionOfClass("SpecialController", "pick:"));
  EXPECT_FALSE(registry.actionOfClass("SpecialController", "pick"));
  EXPECT_TRUE(registry.actionOfClass("NSApplication", "terminate:"));

  std::string error;
  EXPECT_FALSE(registry.instantiate("Missing", &error));
  EXPECT_EQ(error, "unknown class Missing");
  EXPECT_FALSE(registry.instantiate("NSApplication", &error));
  EXPECT_EQ(error, "class NSApplication cannot be instantiated");
  ObjectRef made = registry.instantiate("ScriptedHelper", &error);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->className, "ScriptedHelper");
  EXPECT_FALSE(registry.registerClass(ClassDescription{}));
}

}  // namespace
