#include "desktop/host/answer_reader.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUrl>

#include <memory>

#include "tests/support/qt_app.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

// A server goes on sending while the program is busy elsewhere: the network thread reads only a
// little ahead of a reader that does not come round, so the answer stops near its bound however
// long the program was away.
TEST(AnswerReader, ABusyProgramLetsNoAnswerRunFarPastItsBound) {
  test::qtApp();
  constexpr qint64 kBound = 1024 * 1024;
  auto peer = std::make_unique<TestPeer>();
  ASSERT_TRUE(peer->start());
  PeerResponse endless = PeerResponse::json("{}");
  endless.streamBytes = qint64(1) << 30;
  endless.chunked = true;  // no length declared: only what arrives tells
  peer->route("GET", "/endless", endless);
  // The peer in a thread of its own, as a server is.
  QThread serverThread;
  peer->moveToThread(&serverThread);
  serverThread.start();

  QNetworkAccessManager manager;
  QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(peer->httpUrl() + QStringLiteral("/endless"))));
  const AnswerReader answer(reply, kBound);
  bool away = false;
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [&away] {
    if (away) return;
    away = true;
    QThread::msleep(1500);  // at the peer's 64 MB a second, some 96 MB sent meanwhile
  });
  EXPECT_TRUE(TestPeer::waitFor([reply] { return reply->isFinished(); }, 20000));
  EXPECT_TRUE(answer.tooLarge());

  QMetaObject::invokeMethod(peer.get(), [&peer] { peer->moveToThread(QCoreApplication::instance()->thread()); },
                            Qt::BlockingQueuedConnection);
  serverThread.quit();
  serverThread.wait();
  EXPECT_LT(peer->streamedBytes(), kBound + 16 * 1024 * 1024);  // about 4 MB here, 90 MB unthrottled
  reply->deleteLater();
}

}  // namespace
}  // namespace pellumo::desktop
