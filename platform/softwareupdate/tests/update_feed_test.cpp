// SPDX-License-Identifier: GPL-3.0-or-later
// The version order and the feed's reading, as tables; then the script class end to end through
// the bridge, with feeds in the bundle, file URLs, pipes and oversized files, refused schemes, an
// https address that cannot be reached here and a local https server that trickles.
#include "update_feed.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QJSEngine>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include "bundle_fixture.h"
#include "foundation/log.h"
#include "scriptbridge/script_bridge.h"
#include "software_update.h"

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

TEST(UpdateFeed, ReportsNewerVersionsNewestFirstSkippingDamagedEntries) {
  struct Case {
    const char* feed;
    const char* current;
    const char* build;
    const char* newer;    // versions reported, newest first
    const char* error;    // part of the error for the whole feed, or empty
    const char* skipped;  // part of the reason an entry was skipped, or empty for none
  };
  const Case cases[] = {
      {R"({"versions":[{"version":"1.10","build":"10"},{"version":"1.8"},{"version":"1.9.1"}]})",
       "1.9", "9", "1.10(10) 1.9.1", "", ""},
      {R"({"versions":[{"version":"1.9"}]})", "1.9", "9", "", "", ""},
      {R"({"versions":[{"version":"1.9.0","build":"10"}]})", "1.9", "9", "1.9.0(10)", "", ""},
      {R"({"versions":[{"version":"1.9","build":"8"}]})", "1.9", "9", "", "", ""},
      {R"({"versions":[{"version":"1.8.99"}]})", "1.9", "", "", "", ""},
      {R"({"versions":[], "extra": true})", "1.9", "", "", "", ""},
      {R"({"versions":[{"version":"2.0","future":{"a":1}}]})", "1.9", "", "2.0", "", ""},
      // One version with and without builds: builds decide among themselves, and the one
      // without comes last.
      {R"({"versions":[{"version":"2.0"},{"version":"2.0","build":"5"},{"version":"2.0","build":"7"}]})",
       "1.9", "", "2.0(7) 2.0(5) 2.0", "", ""},
      // A pre-release among releases costs only itself.
      {R"({"versions":[{"version":"1.0-rc1"},{"version":"2.0"},{"version":"1.9.5"}]})", "1.9", "",
       "2.0 1.9.5", "", "entry 1 of the feed: the version \"1.0-rc1\" is not dotted"},
      {R"({"versions":[{"version":"2.0"}, 3]})", "1.9", "", "2.0", "",
       "entry 2 of the feed is not an object"},
      {R"({"versions":[{"build":"20"}]})", "1.9", "", "", "",
       "entry 1 of the feed: the version \"\""},
      {R"({"versions":[{"version":"2.0 beta"}]})", "1.9", "", "", "", "\"2.0 beta\" is not dotted"},
      {R"({"versions":[{"version":"2.0","build":"x"},{"version":"2.1"}]})", "1.9", "", "2.1", "",
       "entry 1 of the feed: the build \"x\""},
      {R"({"versions":[{"version":2.0}]})", "1.9", "", "", "", "\"version\" is not a text"},
      {R"({"versions":[{"version":"2.0","releaseNotes":["a"]}]})", "1.9", "", "", "",
       "\"releaseNotes\" is not a text"},
      {R"({"versions":[{"version":"1.10"},)", "1.9", "", "", "not valid JSON", ""},
      {R"([{"version":"2.0"}])", "1.9", "", "", "no \"versions\" array", ""},
      {R"({"versions":"2.0"})", "1.9", "", "", "no \"versions\" array", ""},
      {R"({"versions":[{"version":"2.0"}]})", "1.9-beta", "", "", "own version \"1.9-beta\"", ""},
      {R"({"versions":[{"version":"2.0"}]})", "1.9", "b", "", "build \"b\"", ""},
      {"", "1.9", "", "", "not valid JSON", ""},
  };
  for (const Case& c : cases) {
    UpdateFeedResult result =
        evaluateUpdateFeed(c.feed, QString::fromUtf8(c.current), QString::fromUtf8(c.build));
    EXPECT_EQ(versionsOf(result), c.newer) << c.feed;
    if (*c.error) {
      EXPECT_NE(result.error.toStdString().find(c.error), std::string::npos)
          << c.feed << " gave " << result.error.toStdString();
    } else {
      EXPECT_TRUE(result.error.isEmpty()) << c.feed << " gave " << result.error.toStdString();
    }
    if (*c.skipped) {
      ASSERT_EQ(result.skipped.size(), 1u) << c.feed;
      EXPECT_NE(result.skipped.front().toStdString().find(c.skipped), std::string::npos)
          << c.feed << " skipped " << result.skipped.front().toStdString();
    } else {
      EXPECT_TRUE(result.skipped.empty()) << c.feed;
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
QJSValue check(const std::string& feedURL, ScriptBundleFixture& app, ClassRegistry& registry,
               std::unique_ptr<ScriptBridge>& bridge) {
  app.write("Contents/Resources/updates.json", kFeed);
  app.script("check.js", kCheck);
  bridge = std::make_unique<ScriptBridge>(registry);
  ScriptLoadResult loaded = bridge->loadScriptsOfBundle(app.bundle());
  EXPECT_TRUE(loaded.succeeded()) << (loaded.errors.empty() ? "" : loaded.errors.front());
  QJSEngine& engine = bridge->engine();
  EXPECT_TRUE(engine.evaluate("immediately === undefined").toBool()) << "the result came at once";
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
  ClassRegistry registry;
  std::unique_ptr<ScriptBridge> bridge;
  QJSValue result = check("updates.json", app, registry, bridge);
  EXPECT_TRUE(result.property("error").isNull())
      << result.property("error").toString().toStdString();
  EXPECT_TRUE(result.property("updateAvailable").toBool());
  EXPECT_EQ(result.property("currentVersion").toString(), "1.1");
  EXPECT_EQ(result.property("currentBuild").toString(), "11");
  QJSValue newer = result.property("newerVersions");
  ASSERT_EQ(newer.property("length").toInt(), 1);
  EXPECT_EQ(newer.property(0).property("version").toString(), "1.2");
  EXPECT_EQ(newer.property(0).property("releaseNotes").toString(), "Faster.");
  EXPECT_EQ(newer.property(0).property("title").toString(), "One two");
}

TEST(UpdateChecker, FeedsThatCannotBeReadGiveAClearError) {
  QTemporaryDir outside;
  const std::string absolute = outside.path().toStdString() + "/feed.json";
  std::ofstream(absolute) << R"({"versions":[{"version":"1.1"}]})";
  struct Case {
    std::string feed;
    std::string error;  // empty: read, no newer version
  };
  // A pipe named like a feed waited for a writer for good; a huge file was read whole.
  const std::string pipe = outside.path().toStdString() + "/pipe.json";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string big = outside.path().toStdString() + "/big.json";
  std::ofstream(big) << std::string(1024 * 1024 + 1, ' ');
  const std::vector<Case> cases = {
      {"file://" + absolute, ""},
      {"file://" + pipe, "is a FIFO, not a regular file"},
      {"file://" + big, "is larger than 1048576 bytes"},
      {"file://" + outside.path().toStdString(), "is a folder, not a regular file"},
      {"missing.json", "cannot be opened: No such file"},
      {"../Info.plist", "must be a file name in the bundle's Resources"},
      {"http://updates.example/feed.json", "neither https"},
      {"ftp://updates.example/feed.json", "neither https"},
      {"", "names no update feed (UpdateFeedURL)"},
      {"https://updates.invalid/feed.json", "could not be fetched"},
  };
  for (const Case& c : cases) {
    ScriptBundleFixture app("Feed", infoWithFeed(c.feed));
    ClassRegistry registry;
    std::unique_ptr<ScriptBridge> bridge;
    QJSValue result = check(c.feed, app, registry, bridge);
    std::string error = result.property("error").toString().toStdString();
    if (c.error.empty()) {
      EXPECT_TRUE(result.property("error").isNull()) << c.feed << ": " << error;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.feed << ": " << error;
    }
    EXPECT_FALSE(result.property("updateAvailable").toBool()) << c.feed;
  }
}

TEST(UpdateChecker, ADamagedEntryIsSkippedWithALogLineAndTheRestCounts) {
  std::vector<std::string> lines;
  LogCapture capture([&lines](const std::string& line) { lines.push_back(line); });
  ScriptBundleFixture app("Feed", infoWithFeed("updates.json"));
  ClassRegistry registry;
  std::unique_ptr<ScriptBridge> bridge;
  app.write("Contents/Resources/updates.json",
            R"({"versions":[{"version":"1.3-rc1"},{"version":"1.2","build":"12"}]})");
  app.script("check.js", kCheck);
  bridge = std::make_unique<ScriptBridge>(registry);
  ASSERT_TRUE(bridge->loadScriptsOfBundle(app.bundle()).succeeded());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !bridge->engine().evaluate("result === undefined").toBool(); }, 5000));
  QJSValue result = bridge->engine().evaluate("result");
  EXPECT_TRUE(result.property("error").isNull())
      << result.property("error").toString().toStdString();
  EXPECT_EQ(result.property("newerVersions").property(0).property("version").toString(), "1.2");
  EXPECT_EQ(lines, std::vector<std::string>{
                       "update check of updates.json: skipped entry 1 of the feed: the version "
                       "\"1.3-rc1\" is not dotted numbers"});
}

// A server that answers, then sends a byte every 300 ms, never trips the transfer timeout: only
// the check's own deadline ends it, with an error that says so. A real TLS server on a loopback
// port, its certificate trusted by this process alone.
TEST(UpdateChecker, ATricklingServerIsStoppedAtTheDeadline) {
  QTemporaryDir keys;
  const QString key = keys.filePath("key.pem"), cert = keys.filePath("cert.pem");
  QProcess openssl;
  openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                            "/CN=localhost", "-addext", "subjectAltName=DNS:localhost", "-keyout",
                            key, "-out", cert});
  ASSERT_TRUE(openssl.waitForFinished(60000) && openssl.exitCode() == 0)
      << "the test needs the openssl program: " << openssl.readAllStandardError().toStdString();
  QFile keyFile(key), certFile(cert);
  ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly) && certFile.open(QIODevice::ReadOnly));
  QSslCertificate certificate(&certFile, QSsl::Pem);
  QSslConfiguration serving = QSslConfiguration::defaultConfiguration();
  serving.setLocalCertificate(certificate);
  serving.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem));
  QSslServer server;
  server.setSslConfiguration(serving);
  std::vector<std::unique_ptr<QTimer>> tricklers;
  QObject::connect(&server, &QSslServer::pendingConnectionAvailable, [&] {
    QTcpSocket* socket = server.nextPendingConnection();
    socket->write(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
        "Content-Length: 100000\r\n\r\n{");
    auto timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, socket, [socket] { socket->write(" "); });
    timer->start(300);
    tricklers.push_back(std::move(timer));
  });
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
  const QSslConfiguration before = trusting;
  trusting.addCaCertificate(certificate);
  QSslConfiguration::setDefaultConfiguration(trusting);
  software_update::setCheckDeadlineForTesting(std::chrono::milliseconds(2000));

  const std::string feed = "https://localhost:" + std::to_string(server.serverPort()) + "/feed";
  ScriptBundleFixture app("Feed", infoWithFeed(feed));
  ClassRegistry registry;
  std::unique_ptr<ScriptBridge> bridge;
  QJSValue result = check(feed, app, registry, bridge);
  software_update::setCheckDeadlineForTesting(software_update::kCheckDeadline);
  QSslConfiguration::setDefaultConfiguration(before);
  EXPECT_EQ(result.property("error").toString().toStdString(),
            "the feed " + feed + " did not arrive within 2 seconds; the check was stopped");
  EXPECT_FALSE(result.property("updateAvailable").toBool());
  EXPECT_FALSE(tricklers.empty()) << "the server was never reached";
}

TEST(UpdateChecker, MisuseAndFailingCallbacksAreReportedWithTheirLine) {
  std::vector<std::string> lines;
  LogCapture capture([&lines](const std::string& line) { lines.push_back(line); });
  ScriptBundleFixture app("Feed", infoWithFeed("updates.json"));
  app.write("Contents/Resources/updates.json", kFeed);
  app.script("a.js",
             "var done = false;\nnew UpdateChecker().checkForUpdates(function () {\n"
             "  done = true;\n  throw new Error('in callback');\n});\n"
             "var misuse = '';\ntry { new UpdateChecker().checkForUpdates(); }\n"
             "catch (e) { misuse = String(e); }\n");
  ClassRegistry registry;
  ScriptBridge bridge(registry);
  ASSERT_TRUE(bridge.loadScriptsOfBundle(app.bundle()).succeeded());
  EXPECT_NE(bridge.engine().evaluate("misuse").toString().indexOf("needs a function"), -1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return bridge.engine().evaluate("done").toBool(); }, 5000));
  const std::string where = app.path("Contents/Resources/Scripts/a.js") + ":4: Error: in callback";
  EXPECT_NE(std::find(lines.begin(), lines.end(), where), lines.end());
}

}  // namespace
