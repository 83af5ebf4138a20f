// SPDX-License-Identifier: GPL-3.0-or-later
// The pieces a settings pane relies on: synchronous notifications with observers that go away,
// the array controller between a content array and a table, sheets, alerts and the critical alert
// panel, and the bundle of a class.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <optional>

#include "appkit/alert.h"
#include "appkit/alert_panel.h"
#include "appkit/array_controller.h"
#include "appkit/bundle_additions.h"
#include "appkit/qt_text.h"
#include "appkit/sheet.h"
#include "foundation/notification_center.h"

namespace {

// No event loop runs between the posts and the comparison, so the entries can only be there if
// each post calls its observers before it returns. The tokens are held in locals because an
// observer is removed along with its token.
TEST(NotificationCenter, DeliversInsideThePostToObserversOfTheNameAndSender) {
  NSNotificationCenter center;
  std::vector<std::string> seen;
  auto url = cf::string(u"file:///a");
  auto other = cf::string(u"file:///b");
  auto any = center.addObserver(u"WillAddApp", nullptr, [&](const NSNotification& n) {
    auto object = n.objectAs<const CFString>();
    seen.push_back("any:" + (object ? std::string(object->value().begin(), object->value().end())
                                    : std::string("none")));
  });
  // Bound to one sender, so of the three posts only the first reaches it. Its entry follows the
  // "any" one because it was registered later.
  auto filtered = center.addObserver(u"WillAddApp", url.get(),
                                     [&](const NSNotification&) { seen.push_back("filtered"); });
  auto elsewhere = center.addObserver(u"DidAddApp", nullptr,
                                      [&](const NSNotification&) { seen.push_back("x"); });
  center.postNotificationName(u"WillAddApp", url);
  center.postNotificationName(u"WillAddApp", other);
  // Without an object objectAs gives null, which the first observer records as "none", and the
  // observer bound to a sender is passed over.
  center.postNotificationName(u"WillAddApp");
  EXPECT_EQ(seen,
            (std::vector<std::string>{"any:file:///a", "filtered", "any:file:///b", "any:none"}));
}

TEST(NotificationCenter, ObserversGoAwayWithTheirTokenEvenDuringAPost) {
  NSNotificationCenter center;
  int first = 0, second = 0, nested = 0;
  std::optional<NotificationObservation> secondToken, late;
  auto firstToken = center.addObserver(u"N", nullptr, [&](const NSNotification&) {
    ++first;
    secondToken.reset();  // removed before its turn in this very post
    // Added during the post: not called by it.
    late = center.addObserver(u"N", nullptr, [&](const NSNotification&) { ++nested; });
  });
  secondToken = center.addObserver(u"N", nullptr, [&](const NSNotification&) { ++second; });
  center.postNotificationName(u"N");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(nested, 0);
  {
    NotificationObservation moved = std::move(firstToken);
    EXPECT_FALSE(firstToken.isObserving());
    EXPECT_TRUE(moved.isObserving());
  }
  // Only the observer added during the first post is left.
  EXPECT_EQ(center.observerCount(), 1u);
  center.postNotificationName(u"N");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(nested, 1);
}

struct Item {
  std::u16string name;
};

class ArrayController : public ::testing::Test {
 protected:
  void SetUp() override {
    content = std::make_shared<std::vector<std::shared_ptr<Item>>>();
    controller = std::make_shared<NSArrayController>();
    // The content is handed over as a getter, not as a pointer, so the controller can follow the
    // fixture when its content member is replaced.
    controller->bindContent<Item>(
        [this] { return content; },
        [](const Item& item, const std::u16string& key) -> CFTypeRef {
          // An empty name is reported as null, that is, as an absent value, which the sorting puts
          // ahead of all others.
          return key == u"name" && !item.name.empty() ? cf::string(item.name) : nullptr;
        });
    controller->bindSortDescriptors(
        [] { return std::vector{NSSortDescriptor::sortDescriptorWithKey(u"name", true)}; });
  }
  std::vector<std::u16string> arrangedNames() const {
    std::vector<std::u16string> names;
    for (const auto& object : controller->arrangedObjects()) {
      // The controller hands out untyped objects. The cast holds because add() is the only source
      // of objects here and makes nothing but Items.
      names.push_back(static_cast<Item*>(object.get())->name);
    }
    return names;
  }
  void add(std::u16string name) {
    controller->addObject(std::make_shared<Item>(Item{std::move(name)}));
  }
  std::shared_ptr<std::vector<std::shared_ptr<Item>>> content;
  std::shared_ptr<NSArrayController> controller;
};

TEST_F(ArrayController, ArrangesByPlainCodeUnitOrderAndKeepsTheContentOrder) {
  for (auto name : {u"beta", u"Beta", u"alpha", u"", u"Zed", u"\u00e9t\u00e9", u"beta"}) add(name);
  // Capitals before small letters, no locale, absent first, equal keys in content order.
  EXPECT_EQ(arrangedNames(), (std::vector<std::u16string>{u"", u"Beta", u"Zed", u"alpha", u"beta",
                                                          u"beta", u"\u00e9t\u00e9"}));
  ASSERT_EQ(content->size(), 7u);
  EXPECT_EQ((*content)[0]->name, u"beta");
  EXPECT_EQ((*content)[6]->name, u"beta");
}

TEST_F(ArrayController, SelectionAndRemovalAreInDisplayOrderThroughTheTable) {
  QTableView table;
  // The table is attached while the controller is still empty, so the row count below also shows
  // that it follows later additions.
  NSTableView::setDataSource(&table, controller, {NSTableColumn(u"name", u"Name")});
  for (auto name : {u"c", u"a", u"b"}) add(name);
  EXPECT_EQ(NSTableView::numberOfRows(&table), 3);
  EXPECT_EQ(table.model()->index(0, 0).data().toString(), QStringLiteral("a"));
  EXPECT_EQ(controller->selectionIndex(), NSNotFound);
  EXPECT_TRUE(controller->selectedObjects().empty());

  table.setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The indexes are display rows: 0 is "a", 1 is "b", 2 is "c". Row 7 does not exist and is
  // dropped, and the rest are put in ascending order, so "b" is the first selected object although
  // 2 was given first.
  controller->setSelectionIndexes({2, 1, 7});
  ASSERT_EQ(controller->selectedObjects().size(), 2u);
  EXPECT_EQ(static_cast<Item*>(controller->selectedObjects()[0].get())->name, u"b");
  EXPECT_EQ(controller->selectionIndex(), 1u);

  // Display row 1 is "b", which sits at position 2 of the content. The row has to be translated
  // before removal, or "a" would go instead.
  controller->removeObjectAtArrangedObjectIndex(controller->selectionIndex());
  ASSERT_EQ(content->size(), 2u);
  EXPECT_EQ((*content)[0]->name, u"c");
  EXPECT_EQ((*content)[1]->name, u"a");
  EXPECT_EQ(NSTableView::numberOfRows(&table), 2);
  // "c" moved up into display position 1 and stays selected.
  EXPECT_EQ(controller->selectionIndexes(), (std::vector<std::size_t>{1}));
  // A row past the end removes nothing.
  controller->removeObjectAtArrangedObjectIndex(5);
  EXPECT_EQ(content->size(), 2u);
}

TEST_F(ArrayController, FollowsAPropertySetAnew) {
  add(u"a");
  // Only the fixture's pointer changes and the controller is not told. It must ask the getter
  // again, both to show an empty list and to put "b" into the new array.
  content = std::make_shared<std::vector<std::shared_ptr<Item>>>();
  EXPECT_TRUE(controller->arrangedObjects().empty());
  add(u"b");
  EXPECT_EQ(content->size(), 1u);
}

TEST(Sheet, BeginsOnTheWindowAndEndsThroughItsEndOperation) {
  QWidget window;
  window.show();
  // Owned by the window as its child, so it is destroyed with the window and needs no delete here.
  auto* sheet = new QDialog(&window);
  std::vector<std::int64_t> ended;
  NSApplicationBeginSheet(sheet, &window, [&](QWidget* which, std::int64_t code, void* context) {
    EXPECT_EQ(which, sheet);
    EXPECT_EQ(context, nullptr);
    ended.push_back(code);
    // The end operation takes the sheet off the screen itself, before the visibility check below.
    NSWindowOrderOut(which);
  });
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_TRUE(NSApplicationSheetIsUp(sheet));
  NSApplicationEndSheet(sheet, 7);
  NSApplicationEndSheet(sheet, 8);  // no longer up: nothing runs again
  EXPECT_EQ(ended, (std::vector<std::int64_t>{7}));
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_FALSE(NSApplicationSheetIsUp(sheet));

  NSApplicationSetMainWindow(&window);
  EXPECT_EQ(NSApplicationMainWindow(), &window);
  // The main window is kept beyond this test, while the window is a local; clearing it leaves no
  // dangling pointer for later tests.
  NSApplicationSetMainWindow(nullptr);
}

TEST(CriticalAlertPanel, ShowsTheTextsAsGivenWithItsButtons) {
  QString title, text, informative;
  QStringList buttons;
  bool critical = false;
  // The panel call below blocks until it is answered, so the answer is queued beforehand. The
  // timer fires inside the panel's own event loop, while the captured locals are still alive.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_TRUE(box);
    title = box->text();
    informative = box->informativeText();
    critical = box->icon() == QMessageBox::Critical;
    for (auto* button : box->buttons()) buttons << button->text();
    // Clicking ends the panel, so everything to be checked has been copied out of the box by now.
    box->buttons().front()->click();
  });
  // The two empty titles add no buttons, leaving OK alone, which answers 1. The percent signs must
  // come through unchanged, as the texts are not format strings.
  NSModalResponse response =
      NSRunCriticalAlertPanel(u"100% for %@ %d", u"Plain %s text", u"OK", {}, {});
  EXPECT_EQ(response, 1);
  EXPECT_EQ(title, QStringLiteral("100% for %@ %d"));
  EXPECT_EQ(informative, QStringLiteral("Plain %s text"));
  EXPECT_TRUE(critical);
  EXPECT_EQ(buttons, QStringList{QStringLiteral("OK")});
}

// Texts from a feed or a file, with markup that would open the browser or read a pipe were it
// rendered: every label of the alert shows them letter for letter, and painting the alert reads
// no file.
TEST(Alert, ShowsMarkupFromOutsideAsPlainText) {
  QTemporaryDir folder;
  const QString pipe = folder.filePath("pipe.png");
  ASSERT_EQ(::mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
  const QString message = "<h1>Version 9</h1> & <b>more</b>";
  const QString informative =
      "<a href=\"https://example.invalid/\">Get it</a><img src=\"" + pipe + "\">\nline two";
  QStringList shown;
  bool plain = true, opensLinks = false, painted = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_TRUE(box);
    for (QLabel* label : box->findChildren<QLabel*>()) {
      if (label->text().isEmpty()) continue;
      shown << label->text();
      plain = plain && label->textFormat() == Qt::PlainText;
      opensLinks = opensLinks || label->openExternalLinks();
    }
    // Rendered as rich text, the image would open the pipe and wait for a writer for good.
    if (plain) painted = !box->grab().isNull();
    box->buttons().front()->click();
  });
  NSAlert alert;
  alert.setMessageText(fromQtText(message));
  alert.setInformativeText(fromQtText(informative));
  EXPECT_EQ(alert.runModal(), NSAlertFirstButtonReturn);
  EXPECT_TRUE(shown.contains(message)) << shown.join(" | ").toStdString();
  EXPECT_TRUE(shown.contains(informative)) << shown.join(" | ").toStdString();
  EXPECT_TRUE(plain);
  EXPECT_FALSE(opensLinks);
  EXPECT_TRUE(painted);
}

TEST(BundleForClass, IsTheRecordedBundleElseTheProgramsOwn) {
  auto bundle = NSBundle::bundleWithPath("/");
  ASSERT_TRUE(bundle);
  setBundleForClass("PaneClass", bundle);
  EXPECT_EQ(NSBundleForClass("PaneClass"), bundle);
  setBundleForClass("PaneClass", nullptr);
  // The test program runs from no bundle.
  EXPECT_EQ(NSBundleForClass("PaneClass"), nullptr);
  // No catalogue: the key itself, never formatted.
  EXPECT_EQ(NSBundleLocalizedString(bundle, u"Key %@"), u"Key %@");
  EXPECT_EQ(NSBundleLocalizedString(nullptr, u"Key", u"Value"), u"Value");
}

}  // namespace
