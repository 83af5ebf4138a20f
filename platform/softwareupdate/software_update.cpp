// SPDX-License-Identifier: GPL-3.0-or-later
// The software-update framework: the one class it gives scripts, UpdateChecker, which reads the
// feed named by the bundle's Info.plist (UpdateFeedURL) and reports the versions newer than the
// bundle's own. It downloads and installs nothing. The library is found by the script bridge
// through its extension hook; no program calls it.
//
//   var checker = new UpdateChecker();
//   checker.checkForUpdates(function (result) {
//     // result.error: null, or why the feed could not be fetched or read
//     // result.updateAvailable, result.currentVersion, result.currentBuild, result.feedURL
//     // result.newerVersions: [{version, build, title, releaseNotes, date}], newest first
//   });
//
// UpdateFeedURL is the name of a file in the bundle's Resources ("updates.json"), a file: URL,
// or an https: address; any other scheme is refused, plain http included. A file is read only
// when it is a regular file of at most 1 MiB; a fetch ends after 30 seconds in all. The result
// always comes later, from the event loop, never during the call.
#include <QJSEngine>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "foundation/regular_file.h"
#include "scriptbridge/script_extension.h"
#include "software_update.h"
#include "update_feed.h"

namespace {

constexpr qint64 kFeedLimit = 1024 * 1024;
constexpr int kTransferTimeoutMs = 15000;
constexpr char kPastDeadline[] = "deskcraftPastDeadline";
const QString kFeedKey = QStringLiteral("UpdateFeedURL");

std::chrono::milliseconds& deadlineSetting() {
  static std::chrono::milliseconds deadline = software_update::kCheckDeadline;
  return deadline;
}

class UpdateChecker final : public QObject {
  Q_OBJECT

 public:
  UpdateChecker(QJSEngine* engine, QString bundlePath, QVariantMap info,
                ScriptBridgeServices services)
      : QObject(engine),
        engine_(engine),
        bundlePath_(std::move(bundlePath)),
        info_(std::move(info)),
        services_(services) {}

  // A missing key gives an empty string, which check reports as a bundle without a feed.
  Q_INVOKABLE QString feedURL() const { return info_.value(kFeedKey).toString(); }
  Q_INVOKABLE QString currentVersion() const {
    QString version = info_.value(QStringLiteral("CFBundleShortVersionString")).toString();
    // With no short version the build stands in for it, so a bundle with just CFBundleVersion 11
    // has its 11 compared with the feed's versions. When both are missing the result is empty, and
    // evaluateUpdateFeed answers with an error.
    return version.isEmpty() ? currentBuild() : version;
  }
  Q_INVOKABLE QString currentBuild() const {
    return info_.value(QStringLiteral("CFBundleVersion")).toString();
  }

  Q_INVOKABLE void check(const QJSValue& callback) {
    const QString feed = feedURL();
    if (feed.isEmpty()) {
      return later(callback, QStringLiteral("Info.plist names no update feed (%1)").arg(kFeedKey));
    }
    const QUrl url(feed, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) {
      if (!url.isValid() || url.host().isEmpty()) {
        return later(callback, QStringLiteral("the feed address %1 is not a valid URL").arg(feed));
      }
      return fetch(callback, url);
    }
    QString path;
    if (scheme == QLatin1String("file")) {
      path = url.toLocalFile();
    } else if (!scheme.isEmpty() && feed.contains(QLatin1Char(':'))) {
      return later(callback, QStringLiteral("the feed address %1 is neither https, a file URL nor "
                                            "a file of the bundle's Resources")
                                 .arg(feed));
    } else if (feed.contains(QLatin1Char('/')) || feed == QLatin1String(".") ||
               feed == QLatin1String("..")) {
      return later(callback, QStringLiteral("the feed %1 must be a file name in the bundle's "
                                            "Resources, a file URL or an https address")
                                 .arg(feed));
    } else {
      path = bundlePath_ + QStringLiteral("/Contents/Resources/") + feed;
    }
    // A pipe or a device named like the feed is refused rather than waited on.
    regular_file::Read file = regular_file::read(path.toStdString(), kFeedLimit);
    if (file.outcome != regular_file::Outcome::ok) {
      return later(
          callback,
          QStringLiteral("the feed %1 %2").arg(path, QString::fromStdString(file.problem)));
    }
    later(callback, evaluate(QByteArray::fromStdString(file.bytes)));
  }

 private:
  // The feed's entries that were skipped go to the log, one line each.
  UpdateFeedResult evaluate(const QByteArray& feed) {
    UpdateFeedResult result = evaluateUpdateFeed(feed, currentVersion(), currentBuild());
    for (const QString& why : result.skipped) {
      services_.log(services_.context,
                    (QStringLiteral("update check of %1: skipped ").arg(feedURL()) + why)
                        .toUtf8()
                        .constData());
    }
    return result;
  }

  void fetch(const QJSValue& callback, const QUrl& url) {
    if (!network_) network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    // The transfer timeout ends a server that falls silent; the deadline one that trickles.
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
      if (received > kFeedLimit) reply->abort();
    });
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [reply] {
      reply->setProperty(kPastDeadline, true);
      reply->abort();
    });
    deadline->start(software_update::checkDeadline());
    connect(reply, &QNetworkReply::finished, this, [this, reply, callback, url] {
      reply->deleteLater();
      const QString address = url.toString();
      if (reply->property(kPastDeadline).toBool()) {
        return deliver(callback,
                       QStringLiteral("the feed %1 did not arrive within %2 seconds; the check "
                                      "was stopped")
                           .arg(address)
                           .arg(std::chrono::duration_cast<std::chrono::seconds>(
                                    software_update::checkDeadline())
                                    .count()));
      }
      if (reply->error() != QNetworkReply::NoError) {
        return deliver(callback, QStringLiteral("the feed %1 could not be fetched: %2")
                                     .arg(address, reply->errorString()));
      }
      if (reply->url().scheme().toLower() != QLatin1String("https")) {
        return deliver(callback,
                       QStringLiteral("the feed %1 redirected away from https").arg(address));
      }
      QByteArray body = reply->read(kFeedLimit + 1);
      if (body.size() > kFeedLimit) {
        return deliver(callback, QStringLiteral("the feed %1 is larger than 1 MiB").arg(address));
      }
      deliver(callback, evaluate(body));
    });
  }

  void later(const QJSValue& callback, const QString& error) {
    UpdateFeedResult result;
    result.error = error;
    later(callback, result);
  }
  void later(const QJSValue& callback, UpdateFeedResult result) {
    // A zero timer fires once control is back in the event loop, after the script's own call has
    // returned. The lambda holds copies of the callback and the result, since the caller's are
    // gone by then.
    QTimer::singleShot(0, this, [this, callback, result] { deliver(callback, result); });
  }
  void deliver(const QJSValue& callback, const QString& error) {
    UpdateFeedResult result;
    result.error = error;
    deliver(callback, result);
  }

  void deliver(const QJSValue& callback, const UpdateFeedResult& result) {
    QJSValue object = engine_->newObject();
    // Scripts test error against null, so the empty string that means success in UpdateFeedResult
    // is turned into null here.
    object.setProperty(QStringLiteral("error"), result.error.isEmpty()
                                                    ? QJSValue(QJSValue::NullValue)
                                                    : QJSValue(result.error));
    // A failed evaluation leaves the list empty, so an error comes with updateAvailable false and
    // an empty newerVersions array.
    object.setProperty(QStringLiteral("updateAvailable"), !result.newerVersions.empty());
    object.setProperty(QStringLiteral("currentVersion"), currentVersion());
    object.setProperty(QStringLiteral("currentBuild"), currentBuild());
    object.setProperty(QStringLiteral("feedURL"), feedURL());
    QJSValue versions = engine_->newArray(static_cast<quint32>(result.newerVersions.size()));
    quint32 index = 0;
    for (const UpdateFeedEntry& entry : result.newerVersions) {
      QJSValue item = engine_->newObject();
      item.setProperty(QStringLiteral("version"), entry.version);
      item.setProperty(QStringLiteral("build"), entry.build);
      item.setProperty(QStringLiteral("title"), entry.title);
      item.setProperty(QStringLiteral("releaseNotes"), entry.releaseNotes);
      item.setProperty(QStringLiteral("date"), entry.date);
      versions.setProperty(index++, item);
    }
    object.setProperty(QStringLiteral("newerVersions"), versions);
    // The callback is run through the bridge's service and not called on the QJSValue here.
    services_.call(services_.context, callback, {object});
  }

  QJSEngine* engine_;
  QString bundlePath_;
  QVariantMap info_;
  ScriptBridgeServices services_;
  QPointer<QNetworkAccessManager> network_;
};

// The class that scripts see; the native checker stays out of their reach.
constexpr char kClass[] = R"JS((function (g, native) {
  "use strict";
  function UpdateChecker() {
    if (!(this instanceof UpdateChecker)) throw new TypeError("use new UpdateChecker()");
  }
  Object.defineProperties(UpdateChecker.prototype, {
    feedURL: { get: function () { return native.feedURL(); } },
    currentVersion: { get: function () { return native.currentVersion(); } },
    currentBuild: { get: function () { return native.currentBuild(); } }
  });
  UpdateChecker.prototype.checkForUpdates = function (callback) {
    if (typeof callback !== "function") {
      throw new TypeError("checkForUpdates needs a function to call with the result");
    }
    native.check(callback);
  };
  Object.freeze(UpdateChecker.prototype);
  Object.defineProperty(g, "UpdateChecker", { value: Object.freeze(UpdateChecker) });
}))JS";

}  // namespace

std::chrono::milliseconds software_update::checkDeadline() { return deadlineSetting(); }

void software_update::setCheckDeadlineForTesting(std::chrono::milliseconds deadline) {
  deadlineSetting() = deadline;
}

extern "C" __attribute__((visibility("default"))) void NSScriptBridgeInstallExtension(
    QJSEngine* engine, const char* bundlePath, const QVariantMap* info,
    const ScriptBridgeServices* services) {
  if (engine->globalObject().hasOwnProperty(QStringLiteral("UpdateChecker"))) return;
  auto* checker = new UpdateChecker(engine, QString::fromUtf8(bundlePath), *info, *services);
  QJSValue install =
      engine->evaluate(QString::fromUtf8(kClass), QStringLiteral("scriptbridge-surface.js"));
  install.call({engine->globalObject(), engine->newQObject(checker)});
}

#include "software_update.moc"
