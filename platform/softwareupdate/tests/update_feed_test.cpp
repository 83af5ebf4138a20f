// The version order and the feed's reading, as tables; then the script class end to end through
// the bridge, with feeds in the bundle, file URLs, refused schemes and an https address that
// cannot be reached here.
#include "update_feed.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QJSEngine>
#include <QTest>

#include "bundle_fixture.h"
#include "foundation/log.h"
#include "scriptbridge/script_bridge.h"

namespace {

// Checks the version order and the feed evaluation as tables, then drives the script class through
// a real bridge. The end-to-end tests build a bundle with infoWithFeed, and check writes a feed
// and a script into it, loads them and spins the event loop until the callback has stored its
// result. The bundle there is version 1.1 build 11, and the expected outcomes rest on those
// numbers. The last test loads a script of its own, to look at misuse and at an exception thrown
// inside the callback.
TEST(VersionOrder, ComparesNumericComponents) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    std::optional<int> order;
  };
  // In 1.10 against 1.10.1 the missing third component counts as 0, and 0 < 1 gives -1. The
  // 21-digit pair is beyond 64 bits and differs in its last digit, so a comparison through
  // integers would fail it. The rows with nullopt are texts that are no version, on either side.
  const Case cases[] = {
      {u"1.9", u"1.10", -1},
      {u"1.10", u"1.9", 1},
      {u"1.10", u"1.10.1", -1},
      {u"1.10", u"1.10.0", 0},
      {u"1.010", u"1.10", 0},
      {u"2", u"1.99.99", 1},
      {u"10.0", u"9.9", 1},
      {u"0.1", u"0.1", 0},
      {u"1.0.0.0.1", u"1", 1},
      {u"123456789012345678901", u"123456789012345678900", 1},
      {u"", u"1", std::nullopt},
      {u"1.", u"1", std::nullopt},
      {u".1", u"1", std::nullopt},
      {u"1..2", u"1", std::nullopt},
      {u"1.a", u"1", std::nullopt},
      {u"v1.0", u"1", std::nullopt},
      {u" 1.0", u"1", std::nullopt},
      {u"-1", u"1", std::nullopt},
      {u"1", u"1.0-beta", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareVersions(c.a, c.b), c.order)
        << QString::fromUtf16(c.a).toStdString() << " vs " << QString::fromUtf16(c.b).toStdString();
  }
}

// Flattens the reported entries into one text such as "1.10(10) 1.9.1", so a single comparison
// covers their number, order and builds.
std::string versionsOf(const UpdateFeedResult& result) {
  std::string text;
  for (const UpdateFeedEntry& entry : result.newerVersions) {
    text += (text.empty() ? "" : " ") + entry.version.toStdString();
    if (!entry.build.isEmpty()) text += "(" + entry.build.toStdString() + ")";
  }
  return text;
}

TEST(UpdateFeed, ReportsNewerVersionsNewestFirstOrAClearError) {
  struct Case {
    const char* feed;
    const char* current;
    const char* build;
    const char* newer;  // versions reported, newest first
    const char* error;  // part of the error, or empty
  };
  // In the first row the bundle is 1.9 build 9: 1.8 is dropped, while 1.10 and 1.9.1 stay. In the
  // third, 1.9.0 ties with 1.9 and build 10 beats 9, so the entry counts as newer; with build 8 in
  // the fourth it does not.
  const Case cases[] = {
      {R"({"versions":[{"version":"1.10","build":"10"},{"version":"1.8"},{"version":"1.9.1"}]})",
       "1.9", "9", "1.10(10) 1.9.1", ""},
      {R"({"versions":[{"version":"1.9"}]})", "1.9", "9", "", ""},
      {R"({"versions":[{"version":"1.9.0","build":"10"}]})", "1.9", "9", "1.9.0(10)", ""},
      {R"({"versions":[{"version":"1.9","build":"8"}]})", "1.9", "9", "", ""},
      {R"({"versions":[{"version":"1.8.99"}]})", "1.9", "", "", ""},
      {R"({"versions":[], "extra": true})", "1.9", "", "", ""},
      {R"({"versions":[{"version":"2.0","future":{"a":1}}]})", "1.9", "", "2.0", ""},
      {R"({"versions":[{"version":"1.10"},)", "1.9", "", "", "not valid JSON"},
      {R"([{"version":"2.0"}])", "1.9", "", "", "no \"versions\" array"},
      {R"({"versions":"2.0"})", "1.9", "", "", "no \"versions\" array"},
      {R"({"versions":[{"version":"2.0"}, 3]})", "1.9", "", "",
       "entry 2 of the feed is not an object"},
      {R"({"versions":[{"build":"20"}]})", "1.9", "", "", "entry 1 of the feed: the version \"\""},
      {R"({"versions":[{"version":"2.0 beta"}]})", "1.9", "", "", "\"2.0 beta\" is not dotted"},
      {R"({"versions":[{"version":"2.0","build":"x"}]})", "1.9", "", "", "the build \"x\""},
      {R"({"versions":[{"version":2.0}]})", "1.9", "", "", "\"version\" is not a text"},
      {R"({"versions":[{"version":"2.0","releaseNotes":["a"]}]})", "1.9", "", "",
       "\"releaseNotes\" is not a text"},
      {R"({"versions":[{"version":"2.0"}]})", "1.9-beta", "", "", "own version \"1.9-beta\""},
      {"", "1.9", "", "", "not valid JSON"},
  };
  for (const Case& c : cases) {
    UpdateFeedResult result =
        evaluateUpdateFeed(c.feed, QString::fromUtf8(c.current), QString::fromUtf8(c.build));
    // Checked for error rows too. In the feed with 2.0 followed by the number 3, the first entry
    // has already been accepted when the second fails, so the empty text expected there shows that
    // the list was cleared.
    EXPECT_EQ(versionsOf(result), c.newer) << c.feed;
    // True when the error text is not empty. Such rows look for a fragment, so the wording around
    // it can change without breaking them.
    if (*c.error) {
      EXPECT_NE(result.error.toStdString().find(c.error), std::string::npos)
          << c.feed << " gave " << result.error.toStdString();
    } else {
      EXPECT_TRUE(result.error.isEmpty()) << c.feed << " gave " << result.error.toStdString();
    }
  }
}

// Version 1.2 is newer than the bundle of infoWithFeed, and 1.1 build 11 equals it, so exactly one
// entry is to be reported.
constexpr char kFeed[] = R"({"versions":[
  {"version":"1.2","build":"12","title":"One two","releaseNotes":"Faster.","date":"2027-01-01"},
  {"version":"1.1","build":"11"}]})";

// The variable immediately copies result right after the call. It stays undefined unless the
// callback ran during checkForUpdates, which check asserts.
constexpr char kCheck[] = R"(var result;
var checker = new UpdateChecker();
checker.checkForUpdates(function (r) { result = r; });
var immediately = result;
)";

// Runs the check in a bundle whose Info.plist names the feed; the script's result object.
QJSValue check(const std::string& feedURL, ScriptBundleFixture& app, NSClassRegistry& registry,
               std::unique_ptr<NSScriptBridge>& bridge) {
  app.write("Contents/Resources/updates.json", kFeed);
  app.script("check.js", kCheck);
  // The bridge is handed to the caller because the returned value belongs to its engine and could
  // not be read once the bridge was gone.
  bridge = std::make_unique<NSScriptBridge>(registry);
  NSScriptLoadResult loaded = bridge->loadScriptsOfBundle(app.bundle());
  EXPECT_TRUE(loaded.succeeded()) << (loaded.errors.empty() ? "" : loaded.errors.front());
  QJSEngine& engine = bridge->engine();
  EXPECT_TRUE(engine.evaluate("immediately === undefined").toBool()) << "the result came at once";
  // The wait of 20 seconds is longer than the checker's 15-second transfer timeout, so a stalled
  // fetch can still end in an error before this gives up.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return !engine.evaluate("result === undefined").toBool(); }, 20000))
      << feedURL;
  return engine.evaluate("result");
}

std::map<std::string, std::string> infoWithFeed(const std::string& feed) {
  std::map<std::string, std::string> info{{"CFBundleShortVersionString", "1.1"},
                                          {"CFBundleVersion", "11"}};
  // An empty feed leaves the key out altogether, which is how the case of a bundle without a feed
  // is made.
  if (!feed.empty()) info["UpdateFeedURL"] = feed;
  return info;
}

TEST(UpdateChecker, AFeedInTheBundleReportsTheNewerVersionWithItsNotes) {
  ScriptBundleFixture app("Feed", infoWithFeed("updates.json"));
  NSClassRegistry registry;
  std::unique_ptr<NSScriptBridge> bridge;
  QJSValue result = check("updates.json", app, registry, bridge);
  EXPECT_TRUE(result.property("error").isNull())
      << result.property("error").toString().toStdString();
  EXPECT_TRUE(result.property("updateAvailable").toBool());
  EXPECT_EQ(result.property("currentVersion").toString(), "1.1");
  EXPECT_EQ(result.property("currentBuild").toString(), "11");
  QJSValue newer = result.property("newerVersions");
  // Asserted and not just expected, since the lines below read element 0.
  ASSERT_EQ(newer.property("length").toInt(), 1);
  EXPECT_EQ(newer.property(0).property("version").toString(), "1.2");
  EXPECT_EQ(newer.property(0).property("releaseNotes").toString(), "Faster.");
  EXPECT_EQ(newer.property(0).property("title").toString(), "One two");
}

TEST(UpdateChecker, FeedsThatCannotBeReadGiveAClearError) {
  QTemporaryDir outside;
  const std::string absolute = outside.path().toStdString() + "/feed.json";
  // The stream is a temporary, so the file is written and closed by the end of this statement,
  // before a check opens it. Its one entry, 1.1 without a build, ties with the bundle and is not
  // newer.
  std::ofstream(absolute) << R"({"versions":[{"version":"1.1"}]})";
  struct Case {
    std::string feed;
    std::string error;  // empty: read, no newer version
  };
  // The absolute path begins with a slash, so the first row becomes a file URL with three slashes
  // and no host. The invalid top-level domain is reserved and does not resolve, so the https row
  // fails without depending on a real server.
  const std::vector<Case> cases = {
      {"file://" + absolute, ""},
      {"missing.json", "cannot be read"},
      {"../Info.plist", "must be a file name in the bundle's Resources"},
      {"http://updates.example/feed.json", "neither https"},
      {"ftp://updates.example/feed.json", "neither https"},
      {"", "names no update feed (UpdateFeedURL)"},
      {"https://updates.invalid/feed.json", "could not be fetched"},
  };
  for (const Case& c : cases) {
    // A fresh bundle, registry and bridge for each row, because the feed is named in Info.plist.
    // The bridge is declared last and so is destroyed before the registry it refers to.
    ScriptBundleFixture app("Feed", infoWithFeed(c.feed));
    NSClassRegistry registry;
    std::unique_ptr<NSScriptBridge> bridge;
    QJSValue result = check(c.feed, app, registry, bridge);
    std::string error = result.property("error").toString().toStdString();
    if (c.error.empty()) {
      // The success row tests for null itself, because the text taken from a null error is "null"
      // and not empty.
      EXPECT_TRUE(result.property("error").isNull()) << c.feed << ": " << error;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.feed << ": " << error;
    }
    EXPECT_FALSE(result.property("updateAvailable").toBool()) << c.feed;
  }
}

TEST(UpdateChecker, MisuseAndFailingCallbacksAreReportedWithTheirLine) {
  std::vector<std::string> lines;
  // Set up before the bridge exists, so that lines logged from loading onwards are collected. The
  // vector is declared first because the capture writes into it and must go before it does.
  LogCapture capture([&lines](const std::string& line) { lines.push_back(line); });
  ScriptBundleFixture app("Feed", infoWithFeed("updates.json"));
  app.write("Contents/Resources/updates.json", kFeed);
  app.script("a.js",
             "var done = false;\nnew UpdateChecker().checkForUpdates(function () {\n"
             "  done = true;\n  throw new Error('in callback');\n});\n"
             "var misuse = '';\ntry { new UpdateChecker().checkForUpdates(); }\n"
             "catch (e) { misuse = String(e); }\n");
  NSClassRegistry registry;
  NSScriptBridge bridge(registry);
  ASSERT_TRUE(bridge.loadScriptsOfBundle(app.bundle()).succeeded());
  // Needs no wait: misuse was set while the script was loading. The exception in the callback
  // comes from the event loop and is waited for below.
  EXPECT_NE(bridge.engine().evaluate("misuse").toString().indexOf("needs a function"), -1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return bridge.engine().evaluate("done").toBool(); }, 5000));
  const std::string where = app.path("Contents/Resources/Scripts/a.js") + ":4: Error: in callback";
  EXPECT_NE(std::find(lines.begin(), lines.end(), where), lines.end());
}

}  // namespace
