// A feed service over the local test peer, and small helpers to script its answers.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

#include "desktop/host/api_client.h"
#include "desktop/moments/moments.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop::test {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

// Builds scripted peer answers, moments and feed pages, and ties a feed to a local peer. A test
// sets the peer's answers with ok(), pageJson() and later(), drives the feed, then polls with
// waitUntil() or settle().
inline PeerResponse later(PeerResponse response, int ms) {
  response.delayMs = ms;
  return response;
}

inline Moment made(const QString& id, const QString& userId = QString(), const QString& text = QString()) {
  Moment moment;
  moment.id = id;
  moment.userId = userId;
  moment.text = text;
  return moment;
}

inline PeerResponse ok(const QByteArray& data) { return PeerResponse::envelope(0, data); }

inline QByteArray momentJson(const QString& id, const QString& userId, const QString& text = QString()) {
  QJsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("user_id"), userId}, {QStringLiteral("text"), text}};
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The moments are joined as given, without parsing them. An empty list gives
// {"has_more":false,"moments":[]}.
inline QByteArray pageJson(const QList<QByteArray>& moments, bool more = false) {
  QByteArray out = "{\"has_more\":";
  out += more ? "true" : "false";
  out += ",\"moments\":[";
  for (int i = 0; i < moments.size(); ++i) {
    if (i) out += ',';
    out += moments[i];
  }
  return out + "]}";
}

inline bool waitUntil(const std::function<bool()>& done, int ms = 8000) { return TestPeer::waitFor(done, ms); }

// Lets queued work run for a while, to show that nothing more arrives.
inline void settle(int ms = 200) {
  TestPeer::waitFor([] { return false; }, ms);
}

struct FeedFixture {
  FeedFixture() {
    qtApp();
    // The peer starts before its URL is read for the client. A constructor cannot use ASSERT, so
    // the result is kept for the test's SetUp to check.
    started = peer.start();
    api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 5000);
    feed = std::make_unique<Moments>(api.get());
    feed->selfUserId = QStringLiteral("100");
  }
  [[nodiscard]] int count(const QByteArray& path) const { return int(peer.requestsTo(path).size()); }

  // Members are destroyed in reverse order: the feed goes before the client it was given as a raw
  // pointer, and the client before the peer.
  TestPeer peer;
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<Moments> feed;
  bool started = false;
};

}  // namespace pellumo::desktop::test
