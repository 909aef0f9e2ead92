#include "desktop/host/answer_reader.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QElapsedTimer>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <memory>

#include "tests/support/peer_replies.h"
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
  peer->route("GET", "/endless", pellumo::testing::endlessStream(PeerResponse::json("{}")));
  // The peer in a thread of its own, as a server is.
  QThread serverThread;
  peer->moveToThread(&serverThread);
  serverThread.start();

  QNetworkAccessManager manager;
  QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(peer->httpUrl() + QStringLiteral("/endless"))));
  const AnswerReader answer(reply, kBound);
  QObject::connect(reply, &QNetworkReply::readyRead, reply, pellumo::testing::busyOnce());
  EXPECT_TRUE(TestPeer::waitFor([reply] { return reply->isFinished(); }, 20000));
  EXPECT_TRUE(answer.tooLarge());

  QMetaObject::invokeMethod(peer.get(), [&peer] { peer->moveToThread(QCoreApplication::instance()->thread()); },
                            Qt::BlockingQueuedConnection);
  serverThread.quit();
  serverThread.wait();
  EXPECT_LT(peer->streamedBytes(), kBound + 16 * 1024 * 1024);  // about 4 MB here, 90 MB unthrottled
  reply->deleteLater();
}

// A reply the test feeds by hand, as Qt hands on what its network thread took in.
class HandFedReply final : public QNetworkReply {
 public:
  HandFedReply() {
    setUrl(QUrl(QStringLiteral("http://server.invalid/answer")));
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }
  void feed(qint64 count) {
    pending_ += count;
    emit readyRead();
  }
  void abort() override { aborted = true; }
  [[nodiscard]] qint64 bytesAvailable() const override { return pending_ + QNetworkReply::bytesAvailable(); }

  bool aborted = false;

 protected:
  qint64 readData(char* data, qint64 most) override {
    const qint64 count = std::min(most, pending_);
    std::memset(data, 'x', size_t(count));
    pending_ -= count;
    return count;
  }

 private:
  qint64 pending_ = 0;
};

// Megabytes that piled up in the reply while the program was busy pass the bound the moment they
// are reported, arrived or received, not when the reader's next slice comes round.
TEST(AnswerReader, WhatArrivesPastTheBoundEndsTheReplyAtOnce) {
  test::qtApp();
  constexpr qint64 kBound = 1024 * 1024;
  {
    SCOPED_TRACE("arrived");
    HandFedReply reply;
    const AnswerReader answer(&reply, kBound);
    reply.feed(AnswerReader::kSliceBytes + 1);  // one slice read now, the rest in the next turn
    ASSERT_EQ(answer.bytesRead(), AnswerReader::kSliceBytes);
    reply.feed(4 * kBound);
    EXPECT_TRUE(answer.tooLarge());
    EXPECT_TRUE(reply.aborted);
  }
  {
    SCOPED_TRACE("received, still held by Qt");
    HandFedReply reply;
    const AnswerReader answer(&reply, kBound);
    emit reply.downloadProgress(kBound, -1);
    EXPECT_FALSE(reply.aborted);
    emit reply.downloadProgress(kBound + 1, -1);
    EXPECT_TRUE(answer.tooLarge());
    EXPECT_TRUE(reply.aborted);
  }
}

// A large answer that piled up while the program was busy is read a slice a turn of the event loop,
// and handed on once every byte is read.
TEST(AnswerReader, APiledUpAnswerIsReadASliceATurn) {
  test::qtApp();
  constexpr qint64 kBody = 8 * 1024 * 1024;
  auto peer = std::make_unique<TestPeer>();
  ASSERT_TRUE(peer->start());
  peer->route("GET", "/large", PeerResponse::json(QByteArray(kBody, 'x')));
  QThread serverThread;
  peer->moveToThread(&serverThread);
  serverThread.start();

  QNetworkAccessManager manager;
  QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(peer->httpUrl() + QStringLiteral("/large"))));
  const AnswerReader answer(reply, 16 * 1024 * 1024);
  QObject receiver;
  int handedOn = 0;
  answer.whenRead(&receiver, [&handedOn] { ++handedOn; });
  bool away = false;
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [&away] {
    if (away) return;
    away = true;
    QThread::msleep(500);  // megabytes arrive meanwhile
  });
  qint64 largestTurn = 0;
  int turns = 0;
  QElapsedTimer clock;
  clock.start();
  while (handedOn == 0 && clock.elapsed() < 20000) {
    const qint64 before = answer.bytesRead();
    QCoreApplication::processEvents();
    largestTurn = std::max(largestTurn, answer.bytesRead() - before);
    ++turns;
  }
  EXPECT_EQ(handedOn, 1);
  EXPECT_TRUE(reply->isFinished());
  EXPECT_EQ(answer.take().size(), kBody);
  // A slice from the queue and one from a fresh arrival at most; megabytes at once without slicing.
  EXPECT_LE(largestTurn, 2 * AnswerReader::kSliceBytes);
  EXPECT_GE(turns, int(kBody / (2 * AnswerReader::kSliceBytes)));

  QMetaObject::invokeMethod(peer.get(), [&peer] { peer->moveToThread(QCoreApplication::instance()->thread()); },
                            Qt::BlockingQueuedConnection);
  serverThread.quit();
  serverThread.wait();
  reply->deleteLater();
}

// A receiver gone before the answer ends is not called.
TEST(AnswerReader, AGoneReceiverIsNotCalled) {
  test::qtApp();
  TestPeer peer;
  ASSERT_TRUE(peer.start());
  peer.route("GET", "/small", PeerResponse::json("{}"));
  QNetworkAccessManager manager;
  QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(peer.httpUrl() + QStringLiteral("/small"))));
  const AnswerReader answer(reply, 1024);
  int handedOn = 0;
  {
    QObject receiver;
    answer.whenRead(&receiver, [&handedOn] { ++handedOn; });
  }
  EXPECT_TRUE(TestPeer::waitFor([reply] { return reply->isFinished(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(handedOn, 0);
  EXPECT_EQ(answer.take(), QByteArray("{}"));
  reply->deleteLater();
}

// An answer is taken off the reply into one block as it arrives: the room its announced length
// asks for, made once, so a long answer is never copied into a larger block on its way in. One of
// no announced length arrives as whole.
TEST(AnswerReader, AnAnnouncedAnswerIsReadIntoOneBlock) {
  test::qtApp();
  constexpr qsizetype kBody = 3 * 1000 * 1000 + 7;
  const QByteArray body(kBody, 'x');
  TestPeer peer;
  ASSERT_TRUE(peer.start());
  peer.route("GET", "/announced", PeerResponse::json(body));
  PeerResponse chunked = PeerResponse::json(body);
  chunked.chunked = true;
  peer.route("GET", "/chunked", chunked);
  QNetworkAccessManager manager;
  for (const char* path : {"/announced", "/chunked"}) {
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(peer.httpUrl() + QLatin1String(path))));
    const AnswerReader answer(reply, 16 * 1024 * 1024);
    QObject receiver;
    bool read = false;
    answer.whenRead(&receiver, [&read] { read = true; });
    ASSERT_TRUE(TestPeer::waitFor([&read] { return read; }, 20000)) << path;
    const QByteArray taken = answer.take();
    EXPECT_EQ(taken, body) << path;
    if (QByteArray(path) == "/announced") {
      EXPECT_EQ(taken.capacity(), kBody);
    }
    reply->deleteLater();
  }
}

}  // namespace
}  // namespace pellumo::desktop
