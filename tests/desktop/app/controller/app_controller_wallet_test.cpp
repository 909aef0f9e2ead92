// The coin wallet as the controller wires it: its services live with the main window, pushes reach
// them, and the Me area's wallet and VIP pages get their actions, proof hooks and reloads.
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "desktop/chat/panel/chat_panel.h"
#include "desktop/wallet/coin_form_dialog.h"
#include "desktop/wallet/coin_ops.h"
#include "desktop/wallet/coin_status_cache.h"
#include "desktop/wallet/vip_page.h"
#include "desktop/wallet/wallet.h"
#include "desktop/wallet/wallet_page.h"
#include "desktop/app/controller/coin_wiring.h"
#include "desktop/app/controller/controller_seams.h"
#include "desktop/app/controller/me_wiring.h"
#include "desktop/main/window/main_window.h"
#include "desktop/settings/pages/me_detail.h"
#include "desktop/settings/pages/me_side.h"
#include "desktop/ui/action_row_list.h"
#include "tests/desktop/app/controller/controller_test_support.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerResponse;
using testing::TestPeer;

// A ledger page of `count` entries from id `first` on, then the cursor of the next page.
QByteArray ledgerPage(int first, int count, const char* nextCursor) {
  QByteArray page = R"({"entries":[)";
  for (int i = 0; i < count; ++i) {
    if (i > 0) page += ',';
    page += QStringLiteral(R"({"entry_id":"%1","type":"transfer_in","delta":%2,"created_ms":%3,"counterparty_name":"Payer %1"})")
                .arg(first + i + 1)
                .arg(i % 2 ? -5 : 5)
                .arg(1'700'000'000'000 - qint64(first + i) * 1000)
                .toUtf8();
  }
  return page + R"(],"next_cursor":")" + nextCursor + R"("})";
}

class AppControllerWallet : public ControllerTest {
 protected:
  AppController& signedIn() {
    EXPECT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
    routeRefresh(tokensJson("a2", "r2"));
    peer.route("GET", "/v1/wallet", PeerResponse::envelope(0, R"({"balance":"7","frozen":0})"));
    const size_t authsBefore = authTokens().size();
    AppController& app = makeController();
    start();
    EXPECT_TRUE(waitMain());
    EXPECT_TRUE(TestPeer::waitFor([&] { return authTokens().size() > authsBefore; }, 8000));
    return app;
  }
};

TEST_F(AppControllerWallet, ServicesLiveWithTheMainWindowAndHearTheirPushes) {
  signedIn();
  ASSERT_NE(coins()->wallet(), nullptr);
  ASSERT_NE(coins()->coinOps(), nullptr);
  ASSERT_NE(coins()->coinStatusCache(), nullptr);
  EXPECT_TRUE(ChatPanel::isSystemAccountChat(QStringLiteral("s_10001_9000000000000")));
  EXPECT_FALSE(ChatPanel::isSystemAccountChat(QStringLiteral("s_10001_10002")));

  ASSERT_TRUE(frames.notify("wallet_changed", ""));
  EXPECT_TRUE(TestPeer::waitFor([&] { return coins()->wallet()->balanceLoaded(); }, 8000));
  EXPECT_EQ(coins()->wallet()->balance(), 7);

  ASSERT_TRUE(frames.notify("transfer_status", R"({"transfer_id":"t1","status":"accepted","to_id":"10002"})"));
  EXPECT_TRUE(TestPeer::waitFor([&] { return coins()->coinStatusCache()->cardState(false, QStringLiteral("t1")).known; }, 8000));
  EXPECT_EQ(coins()->coinStatusCache()->cardState(false, QStringLiteral("t1")).status, QStringLiteral("accepted"));

  const QPointer<Wallet> wallet(coins()->wallet());
  const QPointer<CoinOps> coinOps(coins()->coinOps());
  const QPointer<CoinStatusCache> coinStatusCache(coins()->coinStatusCache());
  logout(QString());
  EXPECT_TRUE(waitLogin());
  EXPECT_EQ(coins(), nullptr);
  EXPECT_EQ(wallet, nullptr);
  EXPECT_EQ(coinOps, nullptr);
  EXPECT_EQ(coinStatusCache, nullptr);
}

TEST_F(AppControllerWallet, PagesGetTheirActionsProofHooksAndReloads) {
  signedIn();
  int uploads = 0;
  QString scope;
  seams().cashProofPicker = [] { return QStringLiteral("/tmp/receipt.heic"); };
  auto wallet = std::make_unique<WalletPage>(coins()->wallet(), i18n);
  auto vip = std::make_unique<VipPage>(coins()->coinOps(), i18n);
  coins()->wirePages(wallet.get(), vip.get());
  EXPECT_TRUE(wallet->areActionsVisible());
  ASSERT_TRUE(wallet->cashProofPicker);
  EXPECT_EQ(wallet->cashProofPicker(), QStringLiteral("/tmp/receipt.heic"));
  // The notes uploader carries the proof: the recharge form offers one.
  EXPECT_TRUE(wallet->cashProofUploader);
  wallet->openForm(CoinForm::Recharge);
  auto* form = wallet->findChild<CoinFormDialog*>();
  ASSERT_NE(form, nullptr);
  EXPECT_FALSE(form->cashProofButton()->isHidden());
  form->reject();
  // Without that upload the form offers none.
  seams().uploadNoteFile = nullptr;
  coins()->wirePages(wallet.get(), nullptr);
  EXPECT_FALSE(wallet->cashProofUploader);

  seams().uploadNoteFile = [&](const QString&, const QString& s, std::function<void(int, const QString&)> done) {
    ++uploads;
    scope = s;
    done(0, QStringLiteral("f1"));
  };
  coins()->wirePages(wallet.get(), nullptr);
  ASSERT_TRUE(wallet->cashProofUploader);
  wallet->cashProofUploader(QStringLiteral("/tmp/receipt.heic"), [](int, const QString&) {});
  EXPECT_EQ(uploads, 1);
  EXPECT_EQ(scope, QStringLiteral("chat"));

  ASSERT_TRUE(frames.notify("cash_order_status", R"({"kind":"recharge","status":1,"amount":"5"})"));
  EXPECT_TRUE(TestPeer::waitFor([&] { return !wallet->noticeText().isEmpty(); }, 8000));

  // Balance loads are single-flight: let the notice's own reload finish before counting.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !coins()->wallet()->balanceState().busy; }, 8000));
  const auto profiles = peer.requestsTo("/v1/users/me").size();
  const auto balances = peer.requestsTo("/v1/wallet").size();
  emit vip->purchased(1900000000000LL);
  EXPECT_TRUE(TestPeer::waitFor([&] {
    return peer.requestsTo("/v1/users/me").size() > profiles && peer.requestsTo("/v1/wallet").size() > balances;
  }, 8000));
  vip.reset();
  wallet.reset();
}

// 100,000 entries in one page of the ledger: the wallet holds a page's worth and pages on with the
// cursor; the page shows them as one view of the rows in view, with no widget per entry.
TEST_F(AppControllerWallet, AHundredThousandLedgerEntriesInOnePageHoldAPageAndPageOn) {
  constexpr int kEntries = 100000;
  peer.route("GET", "/v1/wallet/ledger", PeerResponse::envelope(0, ledgerPage(0, kEntries, "p2")));
  signedIn();
  WalletPage* page = me()->detail()->walletPage();
  Wallet* wallet = coins()->wallet();
  ASSERT_TRUE(page && wallet);
  const qsizetype widgets = page->findChildren<QWidget*>().size();
  mainWindow()->showMePages();
  me()->side()->selectSection(5);
  ASSERT_TRUE(TestPeer::waitFor([&] { return wallet->ledgerLoaded() && !wallet->ledgerState().busy; }, 30000));
  QTest::qWait(100);
  EXPECT_EQ(wallet->entries().size(), Wallet::kLedgerPageLimit);
  EXPECT_EQ(wallet->entries().last().entryId, QString::number(Wallet::kLedgerPageLimit));
  ActionRowList* rows = page->ledgerList();
  EXPECT_EQ(rows->model()->rowCount(), Wallet::kLedgerPageLimit);
  EXPECT_TRUE(page->isMoreVisible());
  // No widget for an entry, and only the rows in view were painted.
  EXPECT_EQ(page->findChildren<QWidget*>().size(), widgets);
  EXPECT_EQ(rows->firstRowShown(), 0);
  EXPECT_LE(rows->lastRowShown(), rows->height() / rows->rowHeight() + 1);

  // The next page follows the cursor and adds to the ledger.
  peer.route("GET", "/v1/wallet/ledger", PeerResponse::envelope(0, ledgerPage(kEntries, 10, "")));
  QPushButton* more = nullptr;
  for (QPushButton* button : page->findChildren<QPushButton*>()) {
    if (button->text() == i18n.tr(QStringLiteral("wallet.more"))) more = button;
  }
  ASSERT_NE(more, nullptr);
  more->click();
  ASSERT_TRUE(TestPeer::waitFor([&] { return wallet->entries().size() == Wallet::kLedgerPageLimit + 10; }, 8000));
  EXPECT_EQ(peer.requestsTo("/v1/wallet/ledger").last().query, QByteArray("cursor=p2"));
  EXPECT_EQ(rows->model()->rowCount(), Wallet::kLedgerPageLimit + 10);
  EXPECT_FALSE(page->isMoreVisible());
  EXPECT_EQ(page->findChildren<QWidget*>().size(), widgets);
}

}  // namespace
}  // namespace pellumo::desktop::test
