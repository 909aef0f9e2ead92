/*
 * Checks how the wallet model turns replies into a balance, ledger entries, a cursor and error
 * states, with no page involved. Each test prepares the peer, builds its own wallet on the
 * fixture's client, starts a load and waits for idle before reading the result.
 */
#include "desktop/wallet/wallet.h"

#include <QSignalSpy>

#include "tests/desktop/wallet/wallet_test_support.h"

namespace pellumo::desktop::testing {
namespace {

class WalletTest : public WalletPeerTest {
 protected:
  // Relies on a load marking itself busy before its call returns; otherwise this would pass before
  // the request was answered.
  void waitIdle(Wallet& wallet) {
    ASSERT_TRUE(TestPeer::waitFor([&wallet] { return !wallet.balanceState().busy && !wallet.ledgerState().busy; }));
  }
};

TEST_F(WalletTest, BalanceLoadsAreSingleFlight) {
  peer.route("GET", "/v1/wallet",
             pellumo::testing::delayed(ok(R"({"balance":"1234567","frozen":5,"has_pay_password":true})"), 50));
  Wallet wallet(*api);
  QSignalSpy changed(&wallet, &Wallet::changed);
  wallet.loadBalance();
  // The delayed reply keeps the first load in flight, so this call must add neither a request nor
  // a change signal.
  wallet.loadBalance();
  waitIdle(wallet);
  EXPECT_EQ(changed.size(), 2);
  EXPECT_EQ(peer.requestsTo("/v1/wallet").size(), 1);
  EXPECT_TRUE(wallet.balanceLoaded());
  EXPECT_EQ(wallet.balance(), 1234567);
  EXPECT_TRUE(wallet.hasPayPassword());
}

TEST_F(WalletTest, LoadStatesByReply) {
  struct Case {
    PeerResponse response;
    WalletError error;
    int code;
  };
  PeerResponse notFound = PeerResponse::envelope(5013);
  notFound.status = 404;
  PeerResponse serverError = PeerResponse::envelope(5013);
  serverError.status = 500;
  // The code is kept only for ServerCode: a 404 carrying 5013 becomes Unavailable with code 0. A
  // negative balance is a bad reply even in a successful envelope.
  const Case cases[] = {
      {dropped(), WalletError::Network, 0},
      {notFound, WalletError::Unavailable, 0},
      {serverError, WalletError::ServerCode, 5013},
      {ok(R"({"balance":-1,"frozen":0})"), WalletError::BadReply, 0},
  };
  for (const Case& c : cases) {
    peer.route("GET", "/v1/wallet", c.response);
    Wallet wallet(*api);
    wallet.loadBalance();
    waitIdle(wallet);
    EXPECT_EQ(wallet.balanceState().error, int(c.error));
    EXPECT_EQ(wallet.balanceState().code, c.code);
    EXPECT_FALSE(wallet.balanceLoaded());
  }
}

TEST_F(WalletTest, LedgerPagesAppendDropRepeatsAndEndACursorLoop) {
  int page = 0;
  peer.setHandler([&page](const PeerRequest& request) {
    if (request.path != "/v1/wallet/ledger") return PeerResponse::json("{}", 404);
    ++page;
    if (request.query.isEmpty())
      return ok(R"({"entries":[{"entry_id":"1","type":"vip","delta":-5,"created_ms":5}],"next_cursor":"c/1"})");
    // The slash in the cursor must arrive percent-encoded, or the request falls through to the
    // last answer.
    if (request.query == "cursor=c%2F1")
      return ok(R"({"entries":[{"entry_id":"1","type":"vip","delta":-5,"created_ms":5},{"entry_id":"2","type":"refund","delta":"7","created_ms":6}],"next_cursor":"c2"})");
    return ok(R"({"entries":[{"entry_id":"3","type":"vip","delta":1,"created_ms":7}],"next_cursor":"c/1"})");
  });
  Wallet wallet(*api);
  wallet.loadLedger(false);
  waitIdle(wallet);
  wallet.loadLedger(true);
  waitIdle(wallet);
  // The second page repeats entry 1, which is dropped, and adds entry 2.
  ASSERT_EQ(wallet.entries().size(), 2);
  EXPECT_EQ(wallet.nextCursor(), QStringLiteral("c2"));
  // Asked with "c2", the peer points back to "c/1", a cursor already used, so following it would
  // never end.
  wallet.loadLedger(true);
  waitIdle(wallet);
  EXPECT_EQ(wallet.ledgerState().error, int(WalletError::BadReply));
  EXPECT_EQ(wallet.entries().size(), 2);  // the looping page is not applied
  EXPECT_EQ(page, 3);
}

TEST_F(WalletTest, NoMorePageMeansNothingHappens) {
  peer.route("GET", "/v1/wallet/ledger", ok(R"({"entries":[],"next_cursor":""})"));
  Wallet wallet(*api);
  wallet.loadLedger(false);
  waitIdle(wallet);
  // The spy starts after the first page, so it counts only what the next call does.
  QSignalSpy changed(&wallet, &Wallet::changed);
  wallet.loadLedger(true);
  EXPECT_EQ(changed.size(), 0);
  EXPECT_TRUE(wallet.ledgerLoaded());
}

}  // namespace
}  // namespace pellumo::desktop::testing
