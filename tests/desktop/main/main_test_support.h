// Shared pieces of the main-window tests: the application object, a REST client on the local test
// peer, the English tables, scratch folders.
#pragma once

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

#include "desktop/host/api_client.h"
#include "desktop/ui/i18n.h"
#include "tests/support/api_peer_test.h"
#include "tests/support/english_texts.h"
#include "tests/support/peer_replies.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop::testing {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

// The built-in English tables.
inline const I18n& english() { return test::englishTexts(); }

inline QString scratchDir(const QString& label) {
  QString base = qEnvironmentVariable("PELLUMO_TEST_TMP");
  if (base.isEmpty()) base = QDir::tempPath();
  const QString path = base + QStringLiteral("/main-") + label + QLatin1Char('-') +
                       QUuid::createUuid().toString(QUuid::WithoutBraces);
  QDir().mkpath(path);
  return path;
}

inline PeerResponse ok(const QByteArray& data) { return PeerResponse::envelope(0, data); }

using pellumo::testing::delayed;
using pellumo::testing::dropped;
using pellumo::testing::jsonBody;

using PeerTest = test::ApiPeerTest;

}  // namespace pellumo::desktop::testing
