#include "desktop/host/server_time.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace pellumo::desktop {
namespace {

// "Thu, 01 Jan 1970 00:00:01 GMT": one second after the epoch.
const QByteArray kOneSecond = "Thu, 01 Jan 1970 00:00:01 GMT";

class ServerTime : public ::testing::Test {
 protected:
  void SetUp() override { resetServerClockEstimate(); }
  void TearDown() override { resetServerClockEstimate(); }

  // Feeds a sample whose candidate offset is exactly `offset` with the given RTT.
  static void sample(qint64 offset, qint64 rtt) {
    // candidate = date + rtt/2 + 500 - received; the header has whole seconds, so the send
    // time is chosen to put the date on one.
    const qint64 base = 1'000'000 + offset + rtt - rtt / 2 - 500;
    const qint64 sent = 1'000'000 + ((1000 - base % 1000) % 1000 + 1000) % 1000;
    const qint64 received = sent + rtt;
    const qint64 dateMs = offset - rtt / 2 - 500 + received;
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(dateMs, QTimeZone::utc());
    const QByteArray header =
        QLocale::c().toString(date, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1();
    updateServerClockFromHttpDate(header, sent, received);
  }
};

TEST_F(ServerTime, WithoutSampleServerNowIsLocalNow) {
  EXPECT_EQ(serverClockOffsetMs(), 0);
  const qint64 before = localNowMs();
  const qint64 server = serverNowMs();
  EXPECT_GE(server, before);
  EXPECT_LE(server, localNowMs());
}

TEST_F(ServerTime, ParsesOnlyTheFixedHttpDateForm) {
  EXPECT_EQ(parseHttpDate(kOneSecond), 1000);
  EXPECT_EQ(parseHttpDate("  Sun, 06 Nov 1994 08:49:37 GMT \t"), 784111777000);
  EXPECT_EQ(parseHttpDate(""), -1);
  EXPECT_EQ(parseHttpDate("   "), -1);
  EXPECT_EQ(parseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), -1);
  EXPECT_EQ(parseHttpDate("Sun Nov  6 08:49:37 1994"), -1);
  EXPECT_EQ(parseHttpDate("1994-11-06T08:49:37Z"), -1);
}

TEST_F(ServerTime, FirstSampleSetsTheOffsetFromRoundTripMidpoint) {
  updateServerClockFromHttpDate(kOneSecond, 1000, 1400);  // 1000 + 200 + 500 - 1400
  // 300 ms is inside the HTTP dead band: readers see 0.
  EXPECT_EQ(serverClockOffsetMs(), 0);
  sample(-5000, 400);  // 5300 away, more than RTT + 3000: replaces
  EXPECT_EQ(serverClockOffsetMs(), -5000);
}

TEST_F(ServerTime, HttpOffsetsBelowTwoSecondsCountAsZero) {
  sample(1500, 0);
  EXPECT_EQ(serverClockOffsetMs(), 0);
  const qint64 local = localNowMs();
  const qint64 server = serverNowMs();
  EXPECT_LT(server - local, 100);

  resetServerClockEstimate();
  sample(-2500, 0);
  EXPECT_EQ(serverClockOffsetMs(), -2500);
  EXPECT_LT(serverNowMs() - (localNowMs() - 2500), 100);
}

TEST_F(ServerTime, EngineOffsetAlwaysCounts) {
  setServerClockOffsetFromEngine(800);
  EXPECT_EQ(serverClockOffsetMs(), 800);
}

TEST_F(ServerTime, ShorterRoundTripReplacesALongerOne) {
  sample(10000, 1000);
  sample(11000, 2000);  // longer RTT, within RTT + 3000: ignored
  EXPECT_EQ(serverClockOffsetMs(), 10000);
  sample(11000, 400);  // shorter RTT: replaces
  EXPECT_EQ(serverClockOffsetMs(), 11000);
  sample(20000, 2000);  // far away (9000 > 2000 + 3000): replaces despite the longer RTT
  EXPECT_EQ(serverClockOffsetMs(), 20000);
}

TEST_F(ServerTime, EngineEstimateHoldsUntilAnHttpSampleDisagreesFarOff) {
  setServerClockOffsetFromEngine(5000);
  sample(7000, 0);  // 2000 <= 0 + 3000: kept
  EXPECT_EQ(serverClockOffsetMs(), 5000);
  sample(9000, 0);  // 4000 > 3000: the HTTP sample takes over
  EXPECT_EQ(serverClockOffsetMs(), 9000);
}

TEST_F(ServerTime, BadSamplesChangeNothing) {
  sample(-3000, 0);
  updateServerClockFromHttpDate("", 0, 10);
  updateServerClockFromHttpDate("Sunday, 06-Nov-94 08:49:37 GMT", 0, 10);
  updateServerClockFromHttpDate(kOneSecond, 2000, 1000);  // received before sent
  EXPECT_EQ(serverClockOffsetMs(), -3000);
}

}  // namespace
}  // namespace pellumo::desktop
