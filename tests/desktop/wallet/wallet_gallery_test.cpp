// Pictures of the wallet's pages and dialogs in both themes; the wallet page also right to left.
#include <QApplication>
#include <QLineEdit>

#include <memory>

#include "desktop/ui/i18n.h"
#include "desktop/wallet/cash_orders_dialog.h"
#include "desktop/wallet/coin_form_dialog.h"
#include "desktop/wallet/coin_ops.h"
#include "desktop/wallet/coin_readers.h"
#include "desktop/wallet/exchange_dialog.h"
#include "desktop/wallet/red_packet_dialog.h"
#include "desktop/wallet/vip_page.h"
#include "desktop/wallet/wallet.h"
#include "desktop/wallet/wallet_page.h"
#include "tests/desktop/wallet/wallet_test_support.h"
#include "tests/support/english_texts.h"
#include "tests/support/gallery.h"
#include "tests/support/gallery_theme.h"

namespace pellumo::desktop::testing {
namespace {

using test::englishTexts;
using test::saveGalleryPicture;

// Four different rows: money in and out, a delta as number and as string, and entries with and
// without a name or a remark. The cursor is not empty, unlike in the empty ledger below.
const QByteArray kLedger =
    R"({"entries":[{"entry_id":"1","type":"red_packet_receive","delta":88,"created_ms":1700000000000,"counterparty_name":"Bo Li","remark":"Happy new year"},)"
    R"({"entry_id":"2","type":"transfer_out","delta":"-1200","created_ms":1699990000000,"counterparty_name":"Chen"},)"
    R"({"entry_id":"3","type":"vip","delta":-3000,"created_ms":1699900000000},)"
    R"({"entry_id":"4","type":"recharge","delta":50000,"created_ms":1699800000000,"remark":"Bank transfer"}],"next_cursor":"c2"})";

// The parameter is true for the dark theme, so each test below runs once per theme and SetUp
// applies it before any widget is made.
class WalletGallery : public WalletPeerTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    WalletPeerTest::SetUp();
    englishTexts();
    theme.apply(GetParam());
    ops = std::make_unique<CoinOps>(*api);
  }
  // Theme, palette and direction belong to the application, so they would leak into later tests.
  // WalletPage relies on this to undo its right-to-left setting.
  void TearDown() override {
    test::GalleryTheme::restore();
    QApplication::setPalette(QPalette());
    QApplication::setLayoutDirection(Qt::LeftToRight);
  }
  bool dark() const { return GetParam(); }

  // Loads a fresh wallet from the routes set here and saves one picture. When `failing` is set,
  // `withRows` has no effect.
  void walletPicture(const QString& name, const I18n& i18n, bool withRows, bool failing) {
    if (failing) {
      // The two parts fail differently: the balance request loses its connection, while the ledger
      // gets an error reply.
      peer.route("GET", "/v1/wallet", dropped());
      peer.route("GET", "/v1/wallet/ledger", refusal(5013, 500));
    } else {
      peer.route("GET", "/v1/wallet", ok(R"({"balance":"1234567","frozen":"3000","has_pay_password":true})"));
      peer.route("GET", "/v1/wallet/ledger", withRows ? ok(kLedger) : ok(R"({"entries":[],"next_cursor":""})"));
    }
    // Declared before the page, which holds a pointer to it, so that the page is destroyed first.
    Wallet wallet(*api);
    WalletPage page(&wallet, i18n);
    page.setCoinOps(ops.get());
    page.refresh();
    // Balance and ledger are separate requests; waiting for one alone could save a half-loaded
    // page.
    ASSERT_TRUE(TestPeer::waitFor([&wallet] { return !wallet.balanceState().busy && !wallet.ledgerState().busy; }));
    if (withRows && !failing) {
      // Adds a cash order update to the filled page; the wait after it makes sure that the wallet
      // is idle again before the picture.
      page.onCashOrderStatus(R"({"kind":"withdraw","status":1,"amount":"1200"})");
      ASSERT_TRUE(TestPeer::waitFor([&wallet] { return !wallet.balanceState().busy && !wallet.ledgerState().busy; }));
    }
    // A fixed size keeps the pictures comparable between runs and themes.
    saveGalleryPicture(&page, name, dark(), QSize(640, 720));
  }

  test::GalleryTheme theme;
  std::unique_ptr<CoinOps> ops;
};

TEST_P(WalletGallery, WalletPage) {
  walletPicture(QStringLiteral("wallet_page"), englishTexts(), true, false);
  walletPicture(QStringLiteral("wallet_page_empty"), englishTexts(), false, false);
  walletPicture(QStringLiteral("wallet_page_error"), englishTexts(), false, true);
  // Must come after the left-to-right pictures, since the direction stays in force until TearDown.
  QApplication::setLayoutDirection(Qt::RightToLeft);
  walletPicture(QStringLiteral("wallet_page_ar"), test::translationTables("ar"), true, false);
}

TEST_P(WalletGallery, VipPage) {
  peer.route("GET", "/v1/wallet/vip/plans",
             ok(R"({"plans":[{"months":1,"price":300},{"months":3,"price":800},{"months":12,"price":"3000"}],"vip_until_ms":1900000000000,"is_vip":true})"));
  VipPage page(ops.get(), englishTexts());
  page.refresh();
  // The buy button becomes usable once the plans have arrived, so this also waits for them to
  // show.
  ASSERT_TRUE(TestPeer::waitFor([&page] { return page.buyEnabled(); }));
  saveGalleryPicture(&page, QStringLiteral("vip_page"), dark(), QSize(640, 560));
}

TEST_P(WalletGallery, CoinForms) {
  struct Form {
    CoinForm kind;
    const char* name;
    // Empty for the three forms that belong to no conversation; the transfer and the red packet
    // each need one.
    const char* conv;
  };
  const Form forms[] = {
      {CoinForm::Recharge, "coin_form_recharge", ""},   {CoinForm::Withdraw, "coin_form_withdraw", ""},
      {CoinForm::PayPassword, "coin_form_pay_password", ""}, {CoinForm::Transfer, "coin_form_transfer", "s_1_2"},
      {CoinForm::RedPacket, "coin_form_red_packet", "g_7"},
  };
  for (const Form& f : forms) {
    CoinFormDialog dialog(f.kind, englishTexts(), QLatin1String(f.conv));
    dialog.setHasPayPassword(true);
    // The picker is a plain function that returns a path, so no file chooser can open and block
    // the run.
    if (f.kind == CoinForm::Recharge) dialog.setCashProofPicker([] { return QStringLiteral("/tmp/receipt.png"); });
    if (f.kind == CoinForm::Transfer) dialog.setTargetName(QStringLiteral("Bo Li"));
    // The withdraw form is pictured in its failed state, so one of the pictures shows an error
    // text.
    if (f.kind == CoinForm::Withdraw) dialog.fail(englishTexts().errorText(5004), true);
    dialog.amountEdit()->setText(QStringLiteral("1,000"));
    // The form's own size hint is used but never less than 400 by 200: a hint of 360 by 500 would
    // give 400 by 500.
    saveGalleryPicture(&dialog, QLatin1String(f.name), dark(), dialog.sizeHint().expandedTo(QSize(400, 200)));
  }
}

TEST_P(WalletGallery, ExchangePending) {
  peer.route("GET", "/v1/wallet/exchange/apps", ok(R"({"apps":[{"app_id":"g1","name":"Star Game","min":10,"max":100000}]})"));
  peer.route("POST", "/v1/wallet/exchange", ok(R"({"exchange_id":"e1","status":"pending"})"));
  // The status query also answers "pending", so the exchange cannot finish before the picture is
  // taken.
  peer.route("GET", "/v1/wallet/exchange/e1", ok(R"({"exchange_id":"e1","status":"pending"})"));
  ExchangeDialog dialog(ops.get(), englishTexts());
  // The dialog asks for the apps by itself, so the route above has to be set before it is built.
  // The form appears once they are there.
  ASSERT_TRUE(TestPeer::waitFor([&dialog] { return dialog.isFormVisible(); }));
  // The amount of 1,000 lies within the app's limits of 10 and 100000.
  dialog.fill(0, true, QStringLiteral("player-42"), QStringLiteral("1,000"), QStringLiteral("123456"));
  dialog.submit();
  ASSERT_TRUE(TestPeer::waitFor([&dialog] { return !dialog.statusText().isEmpty(); }));
  saveGalleryPicture(&dialog, QStringLiteral("exchange_pending"), dark(), QSize(420, 560));
}

// One order for each status 2, 1 and 0, the first with a reject reason and a note, so the picture
// covers short and long rows.
TEST_P(WalletGallery, CashOrders) {
  peer.route("GET", "/v1/wallet/cash-orders",
             ok(R"({"orders":[{"id":"3","kind":"withdraw","amount":1200,"status":2,"reject_reason":"The account name does not match","note":"To my bank","created_ms":1700000000000},)"
                R"({"id":"2","kind":"recharge","amount":50000,"status":1,"created_ms":1699000000000},)"
                R"({"id":"1","kind":"recharge","amount":300,"status":0,"created_ms":1698000000000}],"has_more":true})"));
  CashOrdersDialog dialog(ops.get(), englishTexts());
  // The dialog loads its orders without a refresh call; rows appear only after the reply is read.
  ASSERT_TRUE(TestPeer::waitFor([&dialog] { return !dialog.rowTexts().isEmpty(); }));
  saveGalleryPicture(&dialog, QStringLiteral("cash_orders"), dark(), QSize(420, 520));
}

TEST_P(WalletGallery, RedPacketDetails) {
  // The figures agree with each other: 5 - 2 = 3 claims, and 4000 + 3000 + 5000 = 12000 = 12345 -
  // 345. The claim without a name shows the fallback title.
  const auto info = parseRedPacketInfo(
      R"({"packet_id":"p","sender_name":"Bo Li","greeting":"Happy new year!","type":"lucky","total_amount":12345,"count":5,)"
      R"("remain_amount":345,"remain_count":2,"status":"expired","my_amount":4000,"claims":[)"
      R"({"name":"Ann","amount":4000,"claimed_ms":1700000000000,"best":true},{"name":"","amount":3000,"claimed_ms":1700000100000},)"
      R"({"name":"Chen","amount":5000,"claimed_ms":1700000200000}]})");
  ASSERT_TRUE(info);
  RedPacketDialog dialog(*info, QString(), englishTexts());
  saveGalleryPicture(&dialog, QStringLiteral("red_packet_details"), dark(), QSize(380, 520));
}

// Names the runs "Light" and "Dark" instead of by index, so a failing theme can be read from the
// test name.
INSTANTIATE_TEST_SUITE_P(Themes, WalletGallery, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace pellumo::desktop::testing
