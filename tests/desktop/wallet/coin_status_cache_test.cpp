/*
 * Checks when the cache of transfer and red packet states asks the server and when it emits
 * `changed`. Reading a card with cardState is what starts a request, at most once per card until
 * resetPending ends the window. Setters, pushes and replies then feed the same stored states, and
 * a state that counts as final stops further requests. The tests read the cache through cardState
 * and count both the signals and the requests that reached the test peer.
 */
#include "desktop/wallet/coin_status_cache.h"

#include <QSignalSpy>

#include <memory>

#include "desktop/wallet/coin_ops.h"
#include "tests/desktop/wallet/wallet_test_support.h"

namespace pellumo::desktop::testing {
namespace {

class CoinStatusCacheTest : public WalletPeerTest {
 protected:
  void SetUp() override {
    WalletPeerTest::SetUp();
    // The last letter of the first prefix matters: "t1" is answered as a pending transfer, while
    // "x1" falls through to the refusal with 5002. A packet is answered as ongoing with 5
    // received.
    peer.setHandler([](const PeerRequest& request) {
      if (request.path.startsWith("/v1/wallet/transfers/t"))
        return ok(R"({"transfer_id":"t1","amount":5,"status":"pending","to_id":"77"})");
      if (request.path.startsWith("/v1/wallet/red-packets/"))
        return ok(R"({"packet_id":"p1","total_amount":5,"status":"ongoing","my_amount":5})");
      return refusal(5002);
    });
    ops = std::make_unique<CoinOps>(*api);
    cache = std::make_unique<CoinStatusCache>(ops.get());
  }
  // The trailing slash limits the count to paths below the wallet, so a request for "/v1/wallet"
  // itself is not counted.
  int detailRequests() {
    int n = 0;
    for (const PeerRequest& r : realRequests()) n += r.path.startsWith("/v1/wallet/") ? 1 : 0;
    return n;
  }
  // The cache gets a raw pointer to this object. Members are destroyed in reverse order, so it
  // must stay declared before the cache.
  std::unique_ptr<CoinOps> ops;
  std::unique_ptr<CoinStatusCache> cache;
};

TEST_F(CoinStatusCacheTest, AsksOncePerWindowForANonFinalCard) {
  // An empty id neither asks nor opens a window.
  EXPECT_FALSE(cache->cardState(false, QString()).known);
  EXPECT_FALSE(cache->windowActive());
  QSignalSpy changed(cache.get(), &CoinStatusCache::changed);
  // The first read cannot wait for the server: it returns an unknown state, starts the request and
  // opens the window.
  EXPECT_FALSE(cache->cardState(false, QStringLiteral("t1")).known);
  EXPECT_TRUE(cache->windowActive());
  (void)cache->cardState(false, QStringLiteral("t1"));
  ASSERT_TRUE(TestPeer::waitFor([&changed] { return changed.size() == 1; }));
  const CoinCardState state = cache->cardState(false, QStringLiteral("t1"));
  EXPECT_TRUE(state.known);
  EXPECT_EQ(state.status, QStringLiteral("pending"));
  EXPECT_EQ(state.extra, QStringLiteral("77"));
  // Lets any surplus request arrive before counting; otherwise a second one could slip past the
  // check.
  settle();
  EXPECT_EQ(detailRequests(), 1);
  // The window ends: the still-pending card is asked for again.
  cache->resetPending();
  // This signal follows the reset and not a new status; the read below then brings the count to 2.
  ASSERT_TRUE(TestPeer::waitFor([&changed] { return changed.size() == 2; }));
  (void)cache->cardState(false, QStringLiteral("t1"));
  settle();
  EXPECT_EQ(detailRequests(), 2);
}

TEST_F(CoinStatusCacheTest, FinalCardsNeverAsk) {
  cache->setTransferStatus(QStringLiteral("t1"), QStringLiteral("accepted"), QString());
  // The packet is still ongoing, but with 5 received it is final for this user.
  cache->setRedPacketStatus(QStringLiteral("p1"), QStringLiteral("ongoing"), 5);
  (void)cache->cardState(false, QStringLiteral("t1"));
  (void)cache->cardState(true, QStringLiteral("p1"));
  settle();
  EXPECT_EQ(detailRequests(), 0);
  EXPECT_FALSE(cache->windowActive());
}

TEST_F(CoinStatusCacheTest, PushTable) {
  QSignalSpy changed(cache.get(), &CoinStatusCache::changed);
  // Three pushes that must stay silent: a packet the cache does not hold, a body that is not JSON
  // and an unknown type.
  cache->applyPush(QStringLiteral("red_packet_status"), R"({"packet_id":"p9","status":"finished"})");
  cache->applyPush(QStringLiteral("transfer_status"), "not json");
  cache->applyPush(QStringLiteral("other"), R"({"transfer_id":"t1"})");
  EXPECT_EQ(changed.size(), 0);
  // A transfer push carries its status straight into the cache, even for a card never read, and
  // the numeric id 5 is stored as "5".
  cache->applyPush(QStringLiteral("transfer_status"), R"({"transfer_id":5,"status":"refunded"})");
  EXPECT_EQ(changed.size(), 1);
  EXPECT_EQ(cache->cardState(false, QStringLiteral("5")).status, QStringLiteral("refunded"));

  // A claimed packet is final until a push marks it for refresh; the refresh asks exactly once even
  // when a slot of `changed` reads the card.
  cache->setRedPacketStatus(QStringLiteral("p1"), QStringLiteral("ongoing"), 5);
  QObject::connect(cache.get(), &CoinStatusCache::changed, cache.get(), [this] { (void)cache->cardState(true, QStringLiteral("p1")); });
  cache->applyPush(QStringLiteral("red_packet_status"), R"({"packet_id":"p1","status":"finished"})");
  // The push emits `changed` directly and the slot reads the card inside that call, so the request
  // is already pending here.
  EXPECT_EQ(cache->pendingCount(), 1);
  ASSERT_TRUE(TestPeer::waitFor([this] { return cache->pendingCount() == 0; }));
  settle();
  // The reply again has 5 received, which makes the card final, so reads from the slot start no
  // further request.
  EXPECT_EQ(detailRequests(), 1);
}

TEST_F(CoinStatusCacheTest, SettersEmitOnlyOnChange) {
  QSignalSpy changed(cache.get(), &CoinStatusCache::changed);
  cache->setTransferStatus(QStringLiteral("t"), QStringLiteral("pending"), QStringLiteral("1"));
  // An empty extra does not count as a change from "1", so the signal count stays at 1.
  cache->setTransferStatus(QStringLiteral("t"), QStringLiteral("pending"), QString());
  EXPECT_EQ(changed.size(), 1);
  cache->setTransferStatus(QStringLiteral("t"), QStringLiteral("pending"), QStringLiteral("2"));
  EXPECT_EQ(changed.size(), 2);
  EXPECT_EQ(cache->cardState(false, QStringLiteral("t")).extra, QStringLiteral("2"));
  cache->setRedPacketStatus(QStringLiteral("p"), QStringLiteral("ongoing"), 0);
  // An absent amount is no news about the stored 0. Had it wiped the value, the repeated 0 on the
  // next line would signal.
  cache->setRedPacketStatus(QStringLiteral("p"), QStringLiteral("ongoing"), std::nullopt);
  cache->setRedPacketStatus(QStringLiteral("p"), QStringLiteral("ongoing"), 0);
  EXPECT_EQ(changed.size(), 3);
  cache->setRedPacketStatus(QStringLiteral("p"), QStringLiteral("ongoing"), 4);
  EXPECT_EQ(changed.size(), 4);
}

TEST_F(CoinStatusCacheTest, AFailedOrStaleReplyChangesNothing) {
  QSignalSpy changed(cache.get(), &CoinStatusCache::changed);
  (void)cache->cardState(false, QStringLiteral("x1"));  // answered 5002
  ASSERT_TRUE(TestPeer::waitFor([this] { return cache->pendingCount() == 0; }));
  EXPECT_EQ(changed.size(), 0);
  (void)cache->cardState(false, QStringLiteral("x1"));  // failed: not again in this window
  (void)cache->cardState(false, QStringLiteral("t1"));
  // No events run between the read and this line, so the reply "pending" for t1 arrives after
  // "accepted" is set and must not overwrite it.
  cache->setTransferStatus(QStringLiteral("t1"), QStringLiteral("accepted"), QString());
  settle();
  EXPECT_EQ(cache->cardState(false, QStringLiteral("t1")).status, QStringLiteral("accepted"));
  // One request for x1 and one for t1; the second read of x1 added none.
  EXPECT_EQ(detailRequests(), 2);
}

// The counterpart of the first test, where a reset with a card already asked for does signal.
TEST_F(CoinStatusCacheTest, ResetPendingWithNothingToResetIsSilent) {
  QSignalSpy changed(cache.get(), &CoinStatusCache::changed);
  cache->resetPending();
  EXPECT_EQ(changed.size(), 0);
}

}  // namespace
}  // namespace pellumo::desktop::testing
