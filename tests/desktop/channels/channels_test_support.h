// Shared set-up for the channel tests: English texts, a REST client on the test peer, waiting.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrl>

#include <functional>
#include <memory>

#include "desktop/host/api_client.h"
#include "desktop/ui/i18n.h"
#include "tests/support/english_texts.h"
#include "tests/support/peer_replies.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop::test {

inline const I18n& channelTexts() { return englishTexts(); }

inline bool waitUntil(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QTest::qWait(5);
  }
  return true;
}

inline void settle(int ms = 50) { QTest::qWait(ms); }

// A test peer and a REST client that talks to it.
struct PeerFixture {
  PeerFixture() {
    qtApp();
    started = peer.start();
    api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 5000);
  }
  pellumo::testing::TestPeer peer;
  std::unique_ptr<ApiClient> api;
  bool started = false;
};

inline QJsonObject bodyOf(const pellumo::testing::PeerRequest& request) { return pellumo::testing::jsonBody(request); }

}  // namespace pellumo::desktop::test
