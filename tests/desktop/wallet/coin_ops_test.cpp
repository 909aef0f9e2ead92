/*
 * Checks the wallet's requests against a test peer, which answers through a handler set by each
 * test and records what it receives. A transfer carries a client transaction id: CoinOps keeps it
 * while the outcome is unconfirmed, so that a repeat is recognisable as the same payment, and
 * takes a new one after a success. If a successful transfer reports its card as undelivered,
 * CoinOps posts the same request again after set delays and announces the end with
 * cardRetryFinished. Answers reach a callback tied to a context object. In these tests 1001 is a
 * local refusal, -1 a lost connection and 1003 a success that cannot be read.
 */
#include "desktop/wallet/coin_ops.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>

#include <memory>
#include <utility>

#include "desktop/security/monotonic_clock.h"
#include "tests/desktop/wallet/wallet_test_support.h"

namespace pellumo::desktop::testing {
namespace {

// Marks a callback that has not run yet. It must differ from every code a test expects, or waiting
// for the code to change would fail.
constexpr int kPending = 12345;

TEST(CoinRules, RedPacketTable) {
  struct Case {
    const char* conv;
    const char* type;
    qint64 total;
    int count;
    int greetingLength;
    const char* to;
    int code;
  };
  // Rows sit on both sides of a limit where there is one. 100 coins do not divide into 3 normal
  // packets, while 99 give 33 each. Lucky packets need a coin apiece, so 2 for 3 fails, and 101
  // packets are refused although 200 coins would cover them. An exclusive packet needs a group and
  // a recipient, a one-to-one chat takes a single packet, and "Lucky" fails because the type is
  // case-sensitive.
  const Case cases[] = {
      {"g_1", "normal", 100, 3, 0, "", 1001},  {"g_1", "normal", 99, 3, 0, "", 0},
      {"g_1", "lucky", 2, 3, 0, "", 1001},     {"g_1", "lucky", 200, 101, 0, "", 1001},
      {"g_1", "lucky", 200, 2, 65, "", 1001},  {"g_1", "lucky", 200, 2, 64, "", 0},
      {"s_1_2", "exclusive", 5, 1, 0, "2", 1001}, {"g_1", "exclusive", 5, 1, 0, "2", 0},
      {"g_1", "exclusive", 5, 1, 0, "", 1001}, {"c_1", "lucky", 5, 1, 0, "", 1001},
      {"s_1_2", "lucky", 5, 2, 0, "", 1001},   {"s_1_2", "lucky", 5, 1, 0, "", 0},
      {"g_1", "Lucky", 5, 1, 0, "", 1001},
  };
  for (const Case& c : cases) {
    // The greeting repeats U+1F600, which takes two UTF-16 units. 64 of them make a QString of
    // size 128 and still pass, so the limit counts characters and not size().
    RedPacketRequest r{QLatin1String(c.conv), QLatin1String(c.type), c.total, c.count,
                       QString::fromUcs4(U"\U0001F600").repeated(c.greetingLength), QLatin1String(c.to)};
    EXPECT_EQ(checkRedPacketRequest(r), c.code) << c.conv << " " << c.type << " " << c.total << "/" << c.count;
  }
}

TEST(CoinRules, PayPasswordsAndSystemChats) {
  EXPECT_TRUE(isPayPassword(QStringLiteral("012345")));
  // "123456\n" is here because a regular expression ending in $ also matches before a final
  // newline.
  for (const char* bad : {"12345", "1234567", "12345a", "123456\n", ""}) EXPECT_FALSE(isPayPassword(QLatin1String(bad)));
  // QChar::isDigit() accepts these digits, so the check has to compare with ASCII 0 to 9.
  EXPECT_FALSE(isPayPassword(QString::fromUtf8("١٢٣٤٥٦")));  // Arabic-Indic digits
  // The system account may stand on either side of a one-to-one chat id. A group with the same
  // number does not count, nor does a longer number that resembles it.
  EXPECT_TRUE(isSystemAccountChat(QStringLiteral("s_9000000000000_42")));
  EXPECT_TRUE(isSystemAccountChat(QStringLiteral("s_42_9000000000000")));
  EXPECT_FALSE(isSystemAccountChat(QStringLiteral("g_9000000000000")));
  EXPECT_FALSE(isSystemAccountChat(QStringLiteral("s_42_90000000000001")));
  EXPECT_EQ(encodePathSegment(QStringLiteral("a/b")), QStringLiteral("a%2Fb"));
  // Percent-encoding normally leaves dots alone, but a bare ".." in a URL path means one level up,
  // so this segment has to be changed.
  EXPECT_NE(encodePathSegment(QStringLiteral("..")), QStringLiteral(".."));
}

class CoinOpsTest : public WalletPeerTest {
 protected:
  // The base SetUp() comes first because *api is used on the next line.
  void SetUp() override {
    WalletPeerTest::SetUp();
    ops = std::make_unique<CoinOps>(*api);
  }
  // The clock set by a test reads one of that test's local variables, so it must not stay
  // installed after the test.
  void TearDown() override { setMonotonicClockForTesting({}); }

  // One transfer of `amount` from `context`; waits for its answer and returns the code.
  int transfer(QObject* context, qint64 amount, const QString& password = QStringLiteral("123456")) {
    int code = kPending;
    // Recipient and remark are fixed, so two calls differ only in amount, password and context.
    // The id tests below rely on that.
    ops->sendTransfer(QStringLiteral("77"), amount, QStringLiteral("rent"), password, context,
                      [&code](int c, const TransferInfo&) { code = c; });
    EXPECT_TRUE(TestPeer::waitFor([&code] { return code != kPending; }));
    return code;
  }

  std::unique_ptr<CoinOps> ops;
};

// Reads as a complete transfer, so transfer() gives 0 with it; an answer without transfer_id and
// amount gives 1003 further down.
const QByteArray kTransferOk = R"({"transfer_id":"9","amount":"5"})";

// The callback runs before each call returns, so code can be compared without waiting. It goes
// back to kPending between calls, or a callback that never ran would pass on the previous 1001.
TEST_F(CoinOpsTest, LocalChecksAnswerAtOnceAndSendNothing) {
  QObject context;
  int code = kPending;
  auto done = [&code](int c, const TransferInfo&) { code = c; };
  const QString remark101 = QString(101, QLatin1Char('r'));
  ops->sendTransfer(QStringLiteral("77"), 0, QString(), QStringLiteral("123456"), &context, done);
  EXPECT_EQ(code, 1001);
  code = kPending;
  ops->sendTransfer(QStringLiteral("77"), 5, remark101, QStringLiteral("123456"), &context, done);
  EXPECT_EQ(code, 1001);
  code = kPending;
  ops->sendTransfer(QStringLiteral("77"), 5, QString(), QStringLiteral("12345"), &context, done);
  EXPECT_EQ(code, 1001);
  code = kPending;
  // The direction "OUT" is what is refused here; a later test sends the lower-case "in" and gets
  // an answer from the peer.
  ops->exchange(QStringLiteral("a"), QStringLiteral("OUT"), 5, QStringLiteral("acc"), QStringLiteral("123456"), &context,
                [&code](int c, const ExchangeInfo&) { code = c; });
  EXPECT_EQ(code, 1001);
  code = kPending;
  // A money write without a context would have an outcome nobody sees.
  ops->sendTransfer(QStringLiteral("77"), 5, QString(), QStringLiteral("123456"), nullptr, done);
  EXPECT_EQ(code, 1001);
  // Gives a stray request time to arrive; an empty list read at once would prove little.
  settle();
  EXPECT_TRUE(realRequests().isEmpty());
}

TEST_F(CoinOpsTest, BodiesAndPaths) {
  // One answer serves all seven calls. It does not suit every result type, but only the number of
  // callbacks matters here, and each call must give one whatever its code.
  peer.setHandler([](const PeerRequest&) { return ok(R"({"balance":1,"frozen":0})"); });
  QObject context;
  int answers = 0;
  // A note of blanks and an empty proof id are left out of the body altogether, as the check of
  // its keys shows.
  ops->recharge(5, &context, [&answers](int, const CoinBalanceAfter&) { ++answers; }, {QStringLiteral("   "), QString()});
  ops->withdraw(6, QStringLiteral("123456"), &context, [&answers](int, const CoinBalanceAfter&) { ++answers; },
                {QStringLiteral(" note "), QStringLiteral("f1")});
  // An empty id is still sent and leaves an empty path segment, "transfers//accept".
  ops->acceptTransfer(QString(), &context, [&answers](int, const TransferInfo&) { ++answers; });
  ops->loadCashOrders(QString(), &context, [&answers](int, const QList<CashOrder>&, bool) { ++answers; });
  ops->loadCashOrders(QStringLiteral("a b&c"), &context, [&answers](int, const QList<CashOrder>&, bool) { ++answers; });
  ops->resetPayPassword(QStringLiteral("123 456"), QStringLiteral("654321"), &context, [&answers](int) { ++answers; });
  ops->setPayPassword(QStringLiteral("654321"), QString(), &context, [&answers](int) { ++answers; });
  ASSERT_TRUE(TestPeer::waitFor([&answers] { return answers == 7; }));
  const QList<PeerRequest> sent = realRequests();
  QHash<QByteArray, QJsonObject> bodies;
  QList<QByteArray> targets;
  for (const PeerRequest& r : sent) {
    // Bodies are keyed by path, so a second request to the same path replaces the first. The two
    // cash-order loads share a path and differ only in the query, which is why they are checked
    // through the targets.
    bodies.insert(r.path, jsonBody(r));
    targets.append(r.target);
  }
  const QJsonObject recharge = bodies.value("/v1/wallet/recharge");
  // QJsonObject keeps its keys sorted, so this order is alphabetical whatever order they were
  // added in.
  EXPECT_EQ(recharge.keys(), (QStringList{QStringLiteral("amount"), QStringLiteral("client_txn_id")}));
  // The amount travels as a string, not as a JSON number.
  EXPECT_EQ(recharge.value(QStringLiteral("amount")).toString(), QStringLiteral("5"));
  const QJsonObject withdraw = bodies.value("/v1/wallet/withdraw");
  EXPECT_EQ(withdraw.value(QStringLiteral("note")).toString(), QStringLiteral("note"));
  EXPECT_EQ(withdraw.value(QStringLiteral("proof_file_id")).toString(), QStringLiteral("f1"));
  EXPECT_TRUE(targets.contains("/v1/wallet/transfers//accept"));
  EXPECT_TRUE(targets.contains("/v1/wallet/cash-orders?limit=20"));
  // An "&" left as it is would end before_id after "a b" and start another parameter; encoded, the
  // whole value stays together.
  EXPECT_TRUE(targets.contains("/v1/wallet/cash-orders?limit=20&before_id=a%20b%26c"));
  // The blank typed inside the code "123 456" is removed before sending.
  EXPECT_EQ(bodies.value("/v1/wallet/pay-password/reset").value(QStringLiteral("code")).toString(), QStringLiteral("123456"));
  // The second argument was empty, so the body holds the new password alone.
  EXPECT_EQ(bodies.value("/v1/wallet/pay-password").keys(), QStringList{QStringLiteral("pay_password")});
}

TEST_F(CoinOpsTest, SameFormKeepsItsIdUntilASuccess) {
  // One answer for every request until changed: Qt may send a dropped request once more.
  PeerResponse next = dropped();
  peer.setHandler([&next](const PeerRequest&) { return next; });
  QObject form;
  QStringList ids;
  // After a lost connection nobody knows whether the transfer was carried out, so its id has to be
  // kept for the next try.
  EXPECT_EQ(transfer(&form, 5), -1);
  // The last id is read rather than one at a fixed index, because a resent request would shift the
  // positions.
  ids.append(txnIds("/v1/wallet/transfers").last());
  next = refusal(5004);
  EXPECT_EQ(transfer(&form, 5, QStringLiteral("999999")), 5004);  // another password: the same request
  ids.append(txnIds("/v1/wallet/transfers").last());
  EXPECT_EQ(transfer(&form, 6), 5004);  // another amount: a new one
  ids.append(txnIds("/v1/wallet/transfers").last());
  next = ok(kTransferOk);
  EXPECT_EQ(transfer(&form, 5), 0);
  ids.append(txnIds("/v1/wallet/transfers").last());
  EXPECT_EQ(transfer(&form, 5), 0);
  ids.append(txnIds("/v1/wallet/transfers").last());
  // With A, B and C as ids, the five calls give A (dropped), A (refused), B (amount 6), A
  // (success) and C. The transfer of 6 does not displace the id held for 5, and the success ends
  // A, so three distinct ids remain.
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_NE(ids[2], ids[0]);
  EXPECT_EQ(ids[3], ids[0]);
  EXPECT_NE(ids[4], ids[0]);
  // 36 characters is the length of a UUID written with hyphens and without braces.
  EXPECT_EQ(ids[0].size(), 36);
  EXPECT_EQ(distinctTxnIds("/v1/wallet/transfers"), 3);
  // The key leaves the pay password out; the body carries it.
  EXPECT_EQ(jsonBody(peer.requestsTo("/v1/wallet/transfers").last()).value(QStringLiteral("pay_password")).toString(),
            QStringLiteral("123456"));
}

TEST_F(CoinOpsTest, AnUnconfirmedIdOutlivesItsForm) {
  PeerResponse next = dropped();
  peer.setHandler([&next](const PeerRequest&) { return next; });
  QStringList ids;
  auto formA = std::make_unique<QObject>();
  EXPECT_EQ(transfer(formA.get(), 5), -1);
  ids.append(txnIds("/v1/wallet/transfers").last());
  // The form is destroyed while its transfer is unconfirmed. The same transfer from another form
  // must take over the id, or a payment that did go through could be made twice. Once formB
  // succeeds, formC starts with a new id.
  formA.reset();
  next = ok(kTransferOk);
  QObject formB;
  EXPECT_EQ(transfer(&formB, 5), 0);
  ids.append(txnIds("/v1/wallet/transfers").last());
  QObject formC;
  EXPECT_EQ(transfer(&formC, 5), 0);
  ids.append(txnIds("/v1/wallet/transfers").last());
  EXPECT_EQ(ids[1], ids[0]);
  EXPECT_NE(ids[2], ids[0]);
  EXPECT_EQ(distinctTxnIds("/v1/wallet/transfers"), 2);
}

TEST_F(CoinOpsTest, ForgetTxnIdsKeepsTheUnconfirmedOneForHalfAnHour) {
  qint64 now = 1000;
  // The clock is under the test's control, so half an hour passes without waiting.
  setMonotonicClockForTesting([&now] { return now; });
  // A refusal rather than a dropped connection, since Qt may resend a dropped request and the
  // exact count of three ids below would not hold.
  peer.setHandler([](const PeerRequest&) { return refusal(5001); });
  QObject page;
  EXPECT_EQ(transfer(&page, 5), 5001);
  ops->forgetTxnIds(&page);
  EXPECT_EQ(transfer(&page, 5), 5001);
  // Moves the clock by exactly the lifetime, so an id is already given up when its age equals the
  // limit and not only beyond it.
  now += CoinOps::kUnconfirmedTxnTtlMs;
  ops->forgetTxnIds(&page);
  EXPECT_EQ(transfer(&page, 5), 5001);
  const QStringList ids = txnIds("/v1/wallet/transfers");
  ASSERT_EQ(ids.size(), 3);
  EXPECT_EQ(ids[1], ids[0]);
  EXPECT_NE(ids[2], ids[0]);
}

TEST_F(CoinOpsTest, ForgetTxnIdsAfterASuccessGivesANewId) {
  peer.setHandler([](const PeerRequest&) { return ok(kTransferOk); });
  QObject page;
  EXPECT_EQ(transfer(&page, 5), 0);
  // Nothing is unconfirmed after a success, so there is no id to hold on to.
  ops->forgetTxnIds(&page);
  EXPECT_EQ(transfer(&page, 5), 0);
  EXPECT_EQ(distinctTxnIds("/v1/wallet/transfers"), 2);
}

TEST_F(CoinOpsTest, AClosedFormHearsNothing) {
  // The delay keeps the answer on its way while the form is destroyed.
  peer.setHandler([](const PeerRequest&) { return pellumo::testing::delayed(ok(kTransferOk), 100); });
  auto form = std::make_unique<QObject>();
  bool called = false;
  ops->sendTransfer(QStringLiteral("77"), 5, QString(), QStringLiteral("123456"), form.get(),
                    [&called](int, const TransferInfo&) { called = true; });
  form.reset();
  // The reply must have come in before called is checked; otherwise false would only mean that it
  // was too early.
  ASSERT_TRUE(waitReplies(1));
  EXPECT_FALSE(called);
}

TEST_F(CoinOpsTest, AnUnreadableSuccessIs1003AndStartsTheCardChainAnyway) {
  ops->setCardRetryDelaysMs({10, 10, 10});
  // The first answer lacks transfer_id and amount, so the form hears 1003, yet its card_delivered
  // is false and that alone starts the repost. The second answer ends the chain: two posts under
  // one id.
  QList<PeerResponse> answers{ok(R"({"card_delivered":false})"), ok(R"({"card_delivered":true})")};
  peer.setHandler([&answers](const PeerRequest&) { return answers.isEmpty() ? ok() : answers.takeFirst(); });
  QSignalSpy finished(ops.get(), &CoinOps::cardRetryFinished);
  QObject form;
  EXPECT_EQ(transfer(&form, 5), 1003);
  ASSERT_TRUE(TestPeer::waitFor([&finished] { return finished.size() == 1; }));
  // The signal's second argument tells whether the card was delivered in the end.
  EXPECT_TRUE(finished[0][1].toBool());
  EXPECT_EQ(peer.requestsTo("/v1/wallet/transfers").size(), 2);
  EXPECT_EQ(distinctTxnIds("/v1/wallet/transfers"), 1);
  EXPECT_EQ(ops->pendingCardRetries(), 0);
}

TEST_F(CoinOpsTest, CardChainStopsAtAServerCodeAndGoesOnAfterANetworkFailure) {
  // posts counts the first transfer as well as its reposts. The last row uses up all three delays,
  // 1 + 3 = 4, and ends undelivered; a refusal with a server code ends the chain after a single
  // repost.
  struct Case {
    QList<PeerResponse> reposts;
    int posts;
    bool delivered;
  };
  const QByteArray undelivered = R"({"transfer_id":"9","amount":"5","card_delivered":false})";
  const Case cases[] = {
      {{refusal(5004)}, 2, false},
      {{refusal(503, 503)}, 2, false},
      {{ok(undelivered), ok(R"({"card_delivered":true})")}, 3, true},
      {{ok(undelivered), ok(undelivered), ok(undelivered)}, 4, false},
  };
  for (const Case& c : cases) {
    peer.clearRequests();
    // A new CoinOps per row, so that no transaction id or waiting repost carries over; the peer is
    // shared, hence clearRequests().
    ops = std::make_unique<CoinOps>(*api);
    ops->setCardRetryDelaysMs({10, 10, 10});
    QList<PeerResponse> answers = c.reposts;
    answers.prepend(ok(undelivered));
    peer.setHandler([&answers](const PeerRequest&) { return answers.isEmpty() ? ok() : answers.takeFirst(); });
    QSignalSpy finished(ops.get(), &CoinOps::cardRetryFinished);
    QObject form;
    EXPECT_EQ(transfer(&form, 5), 0);
    ASSERT_TRUE(TestPeer::waitFor([&finished] { return finished.size() == 1; }));
    // Leaves time for a repost or second signal that should not come, which the counts below would
    // then show.
    settle();
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0][1].toBool(), c.delivered);
    EXPECT_EQ(peer.requestsTo("/v1/wallet/transfers").size(), c.posts);
    EXPECT_EQ(distinctTxnIds("/v1/wallet/transfers"), 1);
  }
}

TEST_F(CoinOpsTest, CardChainGoesOnAfterNetworkFailures) {
  ops->setCardRetryDelaysMs({10, 10, 10});
  bool first = true;
  peer.setHandler([&first](const PeerRequest&) {
    // std::exchange returns the old value, so only the first request gets the undelivered success
    // and each later one is dropped.
    if (!std::exchange(first, false)) return dropped();
    return ok(R"({"transfer_id":"9","amount":"5","card_delivered":false})");
  });
  QSignalSpy finished(ops.get(), &CoinOps::cardRetryFinished);
  QObject form;
  EXPECT_EQ(transfer(&form, 5), 0);
  ASSERT_TRUE(TestPeer::waitFor([&finished] { return finished.size() == 1; }));
  EXPECT_FALSE(finished[0][1].toBool());
  // One transfer and three reposts make four. More is allowed because Qt may send a dropped
  // request once more.
  EXPECT_GE(peer.requestsTo("/v1/wallet/transfers").size(), 4);  // every attempt was made
  EXPECT_EQ(distinctTxnIds("/v1/wallet/transfers"), 1);
  EXPECT_EQ(ops->pendingCardRetries(), 0);
}

TEST_F(CoinOpsTest, OnlyTransfersAndRedPacketsRepostTheirCard) {
  ops->setCardRetryDelaysMs({10, 10, 10});
  peer.setHandler([](const PeerRequest&) {
    // One body holds the fields of all three results together with card_delivered false. None of
    // these calls may start a chain, although each answer says the card is missing.
    return ok(R"({"card_delivered":false,"amount":"1","balance":1,"frozen":0,"exchange_id":"e","status":"pending"})");
  });
  QSignalSpy finished(ops.get(), &CoinOps::cardRetryFinished);
  QObject form;
  int answers = 0;
  ops->openRedPacket(QStringLiteral("p"), &form, [&answers](int, const RedPacketOpen&) { ++answers; });
  ops->recharge(5, &form, [&answers](int, const CoinBalanceAfter&) { ++answers; });
  ops->exchange(QStringLiteral("a"), QStringLiteral("in"), 5, QStringLiteral("acc"), QString(), &form,
                [&answers](int, const ExchangeInfo&) { ++answers; });
  ASSERT_TRUE(TestPeer::waitFor([&answers] { return answers == 3; }));
  EXPECT_EQ(ops->pendingCardRetries(), 0);
  EXPECT_EQ(finished.size(), 0);
}

TEST_F(CoinOpsTest, TheCardChainEndsSilentlyWhenTheAccountChanged) {
  // Long enough for the first repost to be still waiting when the requests are invalidated below.
  ops->setCardRetryDelaysMs({50, 50, 50});
  peer.setHandler([](const PeerRequest&) { return ok(R"({"transfer_id":"9","amount":"5","card_delivered":false})"); });
  QSignalSpy finished(ops.get(), &CoinOps::cardRetryFinished);
  QObject form;
  EXPECT_EQ(transfer(&form, 5), 0);
  EXPECT_EQ(ops->pendingCardRetries(), 1);
  // Stands for the change of account. The waiting repost must lapse, or the old account's transfer
  // would go out under the new one; the single post and the absent signal confirm it.
  api->invalidateRequests();
  ASSERT_TRUE(TestPeer::waitFor([this] { return ops->pendingCardRetries() == 0; }));
  settle();
  EXPECT_EQ(peer.requestsTo("/v1/wallet/transfers").size(), 1);
  EXPECT_EQ(finished.size(), 0);
}

TEST_F(CoinOpsTest, NoLogOrSettingsFileHoldsThePayPassword) {
  // A value used by no other test here, so a hit in a log or file points to this test.
  const QString password = QStringLiteral("493817");
  QStringList logged;
  // A Qt message handler is a plain function pointer, so the lambda cannot capture anything; the
  // static pointer leads it to the list.
  static QStringList* sink = nullptr;
  sink = &logged;
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& message) { sink->append(message); });
  peer.setHandler([](const PeerRequest&) { return refusal(5004); });
  QObject form;
  EXPECT_EQ(transfer(&form, 5, password), 5004);
  // A refusal and a lost connection may be logged differently, so both are tried.
  peer.setHandler([](const PeerRequest&) { return dropped(); });
  EXPECT_EQ(transfer(&form, 5, password), -1);
  // Writes out settings still held in memory; the search below sees only what is on disk.
  QSettings().sync();
  // The previous handler returns before logged goes out of scope, as a later message would
  // otherwise be appended through a dangling pointer.
  qInstallMessageHandler(previous);
  for (const QString& line : logged) EXPECT_FALSE(line.contains(password)) << line.toStdString();
  const QString settingsDir = QFileInfo(QSettings().fileName()).absolutePath();
  // Searches the whole settings folder with its subfolders, since the password could have been
  // written to a file other than the settings file itself.
  QDirIterator files(settingsDir, QDir::Files, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    QFile file(files.next());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(password.toUtf8())) << file.fileName().toStdString();
  }
}

}  // namespace
}  // namespace pellumo::desktop::testing
