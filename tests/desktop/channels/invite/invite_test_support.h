// Shared pieces of the invite and discover tests: the application object, a REST client talking
// to the local test peer, the English tables, and a hook in place of the system URL handler.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/channels/invite/external_url_opener.h"
#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"
#include "desktop/ui/i18n.h"
#include "tests/support/api_peer_test.h"
#include "tests/support/peer_replies.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop::testing {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

inline PeerResponse ok(const QByteArray& data) { return PeerResponse::envelope(0, data); }

using pellumo::testing::delayed;
using pellumo::testing::dropped;
using pellumo::testing::jsonBody;

// The shared peer test with the English tables and the URL handler hook in place.
class InvitePeerTest : public test::ApiPeerTest {
 protected:
  void SetUp() override {
    ApiPeerTest::SetUp();
    ASSERT_TRUE(i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n")));
    ExternalUrlOpener::setHook([this](const QUrl& url) {
      opened.append(url);
      return browserStarts;
    });
  }
  void TearDown() override { ExternalUrlOpener::setHook({}); }

  // Requests other than the markers.
  [[nodiscard]] QList<PeerRequest> sent() const { return realRequests(); }

  I18n i18n;
  QList<QUrl> opened;
  // What the system's URL handler answers: false as where no browser can be started.
  bool browserStarts = true;
};

}  // namespace pellumo::desktop::testing
