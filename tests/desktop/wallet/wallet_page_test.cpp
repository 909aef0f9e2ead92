/*
 * Drives a WalletPage and its dialogs against a local peer that gives prepared REST replies, and
 * checks the texts and requests that result. The fixture builds the wallet model, the coin
 * operations and the page over one client; a test hands the operations to the page itself when it
 * needs the actions. Replies arrive through the event loop, so a test sets up its answers,
 * triggers an action, waits for a visible effect and only then compares.
 */
#include "desktop/wallet/wallet_page.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QLocale>

#include <memory>

#include "desktop/security/code_reset_dialog.h"
#include "desktop/wallet/cash_orders_dialog.h"
#include "desktop/wallet/coin_form_dialog.h"
#include "desktop/wallet/coin_ops.h"
#include "desktop/wallet/exchange_dialog.h"
#include "desktop/wallet/wallet.h"
#include "tests/desktop/wallet/wallet_test_support.h"
#include "tests/support/english_texts.h"
#include "tests/support/ink.h"

namespace pellumo::desktop::testing {
namespace {

using test::englishTexts;

// Looks the expected wording up in the same English tables the page is given, so a test checks
// which key and arguments were chosen and survives a change of wording.
QString text(const char* key, const QHash<QString, QString>& args = {}) {
  return englishTexts().tr(QLatin1String(key), args);
}

class WalletPageTest : public WalletPeerTest {
 protected:
  void SetUp() override {
    WalletPeerTest::SetUp();
    englishTexts();
    // The balance comes as a string and the frozen amount as a number, so the fixture covers both
    // spellings of a figure. The empty next_cursor in the ledger reply means there is no further
    // page.
    peer.route("GET", "/v1/wallet", ok(R"({"balance":"1234567","frozen":0,"has_pay_password":true})"));
    peer.route("GET", "/v1/wallet/ledger",
               ok(R"({"entries":[{"entry_id":"1","type":"red_packet_receive","delta":25,"created_ms":1700000000000,"remark":"hi"},{"entry_id":"2","type":"Vip","delta":-25,"created_ms":1700000000000}],"next_cursor":""})"));
    wallet = std::make_unique<Wallet>(*api);
    ops = std::make_unique<CoinOps>(*api);
    page = std::make_unique<WalletPage>(wallet.get(), englishTexts());
  }
  // The default locale belongs to the whole process, so it is put back for the tests that follow.
  // The page goes first, while the wallet it points to is still alive.
  void TearDown() override {
    page.reset();
    QLocale::setDefault(QLocale::c());
  }
  void loaded() {
    page->refresh();
    // Being idle is not enough here, because a failed load also ends idle; the loaded flags tell
    // success. A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(TestPeer::waitFor([this] {
      return wallet->balanceLoaded() && wallet->ledgerLoaded() && !wallet->ledgerState().busy && !wallet->balanceState().busy;
    }));
  }
  // Returns null when the page refused to open a form, so callers check the result before using
  // it.
  CoinFormDialog* openForm(CoinForm kind) {
    page->openForm(kind);
    return page->findChild<CoinFormDialog*>();
  }
  // Members are destroyed in reverse order: the page has to stay below the wallet and the
  // operations it uses.
  std::unique_ptr<Wallet> wallet;
  std::unique_ptr<CoinOps> ops;
  std::unique_ptr<WalletPage> page;
};

TEST_F(WalletPageTest, EnglishDigitsUnderAGermanSystemLocale) {
  // German groups digits with dots, so a page that formatted with the default locale would show
  // 1.234.567 and fail the next check.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  loaded();
  EXPECT_EQ(page->amountText(), QStringLiteral("1,234,567"));
  EXPECT_EQ(page->payPasswordButtonText(), text("coin.change_pay_password"));
  EXPECT_TRUE(page->isForgotVisible());
  const QStringList rows = page->rowTexts();
  ASSERT_EQ(rows.size(), 2);
  // A row is joined by line breaks: title, then the remark if there is one, with the signed amount
  // last. What stands between remark and amount is left unchecked.
  EXPECT_TRUE(rows[0].startsWith(text("wallet.red_packet_receive") + QStringLiteral("\nhi\n")));
  EXPECT_TRUE(rows[0].endsWith(QStringLiteral("\n+25")));
  // The ledger's second type is spelled "Vip" with a capital and gets the general title.
  EXPECT_TRUE(rows[1].startsWith(text("wallet.other")));
  EXPECT_TRUE(rows[1].endsWith(QStringLiteral("\n-25")));
  EXPECT_FALSE(page->isMoreVisible());
}

// Where a label's text is drawn: its first and last inked column.
std::pair<int, int> inkSpan(QLabel& label) {
  const QImage picture = test::pictureOf(label, false);
  const QList<std::pair<int, int>> runs = test::inkRuns(test::inkColumns(picture), 4);
  // No ink at all gives -1, which the caller's check on the first column turns into a failure
  // instead of a misleading position.
  if (runs.isEmpty()) return {-1, -1};
  return {runs.first().first, runs.last().second};
}

// An Arabic page writes the balance in the Latin digits of every other page, and starts the wallet's
// Latin name and its figures at the right, where their Arabic captions start.
TEST_F(WalletPageTest, AnArabicPageStartsItsTitleAndFiguresAtTheRightInLatinDigits) {
  // The direction is set for the whole application before the page is built, and restored at the
  // end once that page is gone.
  QApplication::setLayoutDirection(Qt::RightToLeft);
  const I18n& arabic = test::translationTables("ar");
  page = std::make_unique<WalletPage>(wallet.get(), arabic);
  loaded();
  EXPECT_EQ(page->amountText(), QStringLiteral("1,234,567"));
  EXPECT_TRUE(page->rowTexts().value(0).endsWith(QStringLiteral("\n+25"))) << page->rowTexts().value(0).toStdString();
  page->resize(560, 640);
  page->show();
  // Lets the pending layout run, so the labels have their final widths before their ink is
  // measured.
  QCoreApplication::processEvents();
  auto* title = page->findChild<QLabel*>(QStringLiteral("contactName"));
  auto* amount = page->findChild<QLabel*>(QStringLiteral("walletAmount"));
  ASSERT_NE(title, nullptr);
  ASSERT_NE(amount, nullptr);
  for (QLabel* label : {title, amount}) {
    const auto [first, last] = inkSpan(*label);
    ASSERT_GE(first, 0) << label->text().toStdString();
    // Allows 8 columns of margin: in a label 300 wide the last ink must reach column 292 or
    // beyond. Text starting at the left of a wide label would end well short of that.
    EXPECT_GE(last, label->width() - 8) << label->objectName().toStdString() << " \"" << label->text().toStdString()
                                        << "\" drawn from " << first << " to " << last << " of " << label->width();
  }
  page.reset();
  QApplication::setLayoutDirection(Qt::LeftToRight);
}

TEST_F(WalletPageTest, ActionsFollowTheClientAndABalanceOnlyChangeKeepsTheRows) {
  EXPECT_FALSE(page->areActionsVisible());
  page->setCoinOps(ops.get());
  EXPECT_TRUE(page->areActionsVisible());
  loaded();
  // Both counts are taken after the first full load, so they can only move through the balance
  // reload below. Rebuilt rows would show in the reset count, leftover or added ones in the widget
  // count.
  const int resets = page->ledgerResets();
  const qsizetype widgets = page->findChildren<QWidget*>().size();
  wallet->loadBalance();
  ASSERT_TRUE(TestPeer::waitFor([this] { return !wallet->balanceState().busy; }));
  EXPECT_EQ(page->ledgerResets(), resets);
  EXPECT_EQ(page->findChildren<QWidget*>().size(), widgets);
  page->setCoinOps(nullptr);
  EXPECT_FALSE(page->areActionsVisible());
  // Without the operations the page must open no form, even when asked directly and not through
  // its hidden buttons.
  page->openForm(CoinForm::Withdraw);
  EXPECT_EQ(page->findChild<CoinFormDialog*>(), nullptr);
}

TEST_F(WalletPageTest, LoadFailuresShowTheirTexts) {
  // Both replies carry code 5013 and differ only in HTTP status: 501 gives the "unavailable" text,
  // while 500 gives the text of the code itself.
  PeerResponse unavailable = PeerResponse::envelope(5013);
  unavailable.status = 501;
  peer.route("GET", "/v1/wallet", unavailable);
  PeerResponse serverError = PeerResponse::envelope(5013);
  serverError.status = 500;
  peer.route("GET", "/v1/wallet/ledger", serverError);
  page->refresh();
  // Waits for idle only; loaded() would time out, since these loads never succeed.
  ASSERT_TRUE(TestPeer::waitFor([this] { return !wallet->ledgerState().busy && !wallet->balanceState().busy; }));
  EXPECT_EQ(page->balanceStatusText(), text("wallet.unavailable"));
  EXPECT_EQ(page->ledgerStatusText(), englishTexts().errorText(5013));
}

TEST_F(WalletPageTest, AWrongPayPasswordEmptiesAndFocusesTheField) {
  peer.route("POST", "/v1/wallet/withdraw", refusal(5004));
  page->setCoinOps(ops.get());
  page->show();
  CoinFormDialog* form = openForm(CoinForm::Withdraw);
  ASSERT_NE(form, nullptr);
  form->amountEdit()->setText(QStringLiteral("5"));
  form->payPasswordEdit()->setText(QStringLiteral("123456"));
  ASSERT_TRUE(form->submit());
  ASSERT_TRUE(TestPeer::waitFor([form] { return !form->shownError().isEmpty(); }));
  EXPECT_EQ(form->shownError(), englishTexts().errorText(5004));
  EXPECT_TRUE(form->payPasswordEdit()->text().isEmpty());
  // focusWidget() is the form's own record of its focused child, so the check does not need the
  // window to be active, as hasFocus() would.
  EXPECT_EQ(form->focusWidget(), form->payPasswordEdit());
  form->reject();
}

TEST_F(WalletPageTest, ARechargeUploadsItsProofOncePerDialog) {
  PeerResponse next = refusal(5001);
  // The handler holds a reference to `next`, so assigning it later changes the answer to the
  // second submit.
  peer.setHandler([&next](const PeerRequest&) { return next; });
  page->setCoinOps(ops.get());
  int uploads = 0;
  page->cashProofPicker = [] { return QStringLiteral("/tmp/proof.png"); };
  // Reports success at once, inside the call, with code 0 and a file id; the path is ignored, so
  // no such file has to exist.
  page->cashProofUploader = [&uploads](const QString&, std::function<void(int, const QString&)> done) {
    ++uploads;
    done(0, QStringLiteral("file-1"));
  };
  CoinFormDialog* form = openForm(CoinForm::Recharge);
  ASSERT_NE(form, nullptr);
  // The form is deleted after success, and this pointer then turns null. Waiting on the raw
  // pointer would read freed memory.
  QPointer<CoinFormDialog> guard(form);
  form->pickCashProof();
  form->amountEdit()->setText(QStringLiteral("5"));
  ASSERT_TRUE(form->submit());
  ASSERT_TRUE(TestPeer::waitFor([form] { return !form->shownError().isEmpty(); }));
  next = ok(R"({"balance":5,"frozen":0,"status":"pending"})");
  ASSERT_TRUE(form->submit());
  ASSERT_TRUE(TestPeer::waitFor([&guard] { return guard.isNull(); }));
  EXPECT_EQ(uploads, 1);
  const QList<PeerRequest> orders = peer.requestsTo("/v1/wallet/recharge");
  ASSERT_GE(orders.size(), 2);
  for (const PeerRequest& order : orders)
    EXPECT_EQ(jsonBody(order).value(QStringLiteral("proof_file_id")).toString(), QStringLiteral("file-1"));
  // The retry after the refusal must repeat the first attempt's transaction id, so that both
  // requests stand for one order.
  EXPECT_EQ(distinctTxnIds("/v1/wallet/recharge"), 1);
  EXPECT_EQ(page->noticeText(), text("wallet.recharge_submitted", {{QStringLiteral("amount"), QStringLiteral("5")}}));
}

TEST_F(WalletPageTest, WithoutAnUploaderTheRechargeFormHasNoProofButton) {
  page->setCoinOps(ops.get());
  page->cashProofPicker = [] { return QStringLiteral("/tmp/proof.png"); };
  CoinFormDialog* form = openForm(CoinForm::Recharge);
  ASSERT_NE(form, nullptr);
  // isHidden() tells that the button itself was hidden; isVisible() would also be false merely
  // because a parent is not shown.
  EXPECT_TRUE(form->cashProofButton()->isHidden());
  form->reject();
}

TEST_F(WalletPageTest, CashOrderPushNotices) {
  struct Case {
    const char* payload;
    QString notice;
  };
  const QString reason = text("wallet.reject_reason", {{QStringLiteral("reason"), QStringLiteral("blurry")}});
  // Case one groups "1200" as 1,200 and appends the reason. In case two "Withdraw" with a capital
  // is not matched and reads as a recharge, the number 12.9 is cut to 12, and the reason is
  // dropped because status 1 is an approval. In case three the string "12.9" is no whole number
  // and reads as 0.
  const Case cases[] = {
      {R"({"kind":"withdraw","status":2,"amount":"1200","reject_reason":"blurry"})",
       text("notify.withdraw_rejected", {{QStringLiteral("amount"), QStringLiteral("1,200")}}) + QLatin1Char(' ') + reason},
      {R"({"kind":"Withdraw","status":1,"amount":12.9,"reject_reason":"blurry"})",
       text("notify.recharge_approved", {{QStringLiteral("amount"), QStringLiteral("12")}})},
      {R"({"kind":"withdraw","status":1,"amount":"12.9"})",
       text("notify.withdraw_approved", {{QStringLiteral("amount"), QStringLiteral("0")}})},
  };
  for (const Case& c : cases) {
    page->onCashOrderStatus(c.payload);
    EXPECT_EQ(page->noticeText(), c.notice) << c.payload;
  }
  // An unhandled status and unreadable JSON must both leave the last notice standing.
  page->onCashOrderStatus(R"({"kind":"withdraw","status":3,"amount":"5"})");
  page->onCashOrderStatus("not json");
  EXPECT_EQ(page->noticeText(), cases[2].notice);
}

TEST_F(WalletPageTest, CashOrdersOpenOnceAndIgnoreAnOlderGeneration) {
  int served = 0;
  peer.setHandler([&served](const PeerRequest& request) {
    if (!request.path.startsWith("/v1/wallet/cash-orders")) return ok();
    ++served;
    // The first page answers late, after a reload asked again.
    if (served == 1)
      return pellumo::testing::delayed(ok(R"({"orders":[{"id":"old","kind":"recharge","amount":1}],"has_more":true})"), 150);
    return ok(R"({"orders":[{"id":"9","kind":"withdraw","amount":1200,"status":2,"reject_reason":"x","note":"n"}],"has_more":false})");
  });
  page->setCoinOps(ops.get());
  page->openCashOrders();
  CashOrdersDialog* dialog = page->cashOrdersDialog();
  ASSERT_NE(dialog, nullptr);
  // The second call reuses the open dialog but asks the peer again, which makes the first request
  // the outdated one.
  page->openCashOrders();
  EXPECT_EQ(page->findChildren<CashOrdersDialog*>().size(), 1);
  ASSERT_TRUE(TestPeer::waitFor([&served] { return served == 2; }));
  ASSERT_TRUE(TestPeer::waitFor([dialog] { return !dialog->rowTexts().isEmpty(); }));
  // Waits for the late first reply too. Without this the checks could run before it arrived and
  // prove nothing; if it were applied, the row "old" or the button for more would show.
  ASSERT_TRUE(waitReplies(2));
  const QStringList rows = dialog->rowTexts();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_TRUE(rows[0].startsWith(text("wallet.withdraw") + QStringLiteral(" 1,200\n") + text("wallet.cash_status_rejected")));
  EXPECT_TRUE(rows[0].endsWith(text("contacts.remark") + QStringLiteral(": n")));
  EXPECT_FALSE(dialog->isMoreVisible());
  dialog->close();
}

TEST_F(WalletPageTest, PayPasswordResetAsksForACodeAndReloadsOnSuccess) {
  peer.route("POST", "/v1/auth/code", ok(R"({"resend_after_s":30})"));
  peer.route("POST", "/v1/wallet/pay-password/reset", ok());
  page->setCoinOps(ops.get());
  page->codeTarget = QStringLiteral("ann@example.com");
  page->openPayPasswordReset();
  auto* reset = page->findChild<CodeResetDialog*>();
  ASSERT_NE(reset, nullptr);
  QPointer<CodeResetDialog> guard(reset);
  reset->onSendClicked();
  // The 30 comes from resend_after_s in the reply, so seeing it proves the answer was taken.
  ASSERT_TRUE(TestPeer::waitFor([reset] { return reset->sendButtonText().contains(QStringLiteral("30")); }));
  EXPECT_EQ(jsonBody(peer.requestsTo("/v1/auth/code").value(0)).value(QStringLiteral("scene")).toString(),
            QStringLiteral("reset_pay_password"));
  // The code is typed with a space and must be sent as 123456, as the last check shows.
  reset->codeEdit()->setText(QStringLiteral("123 456"));
  reset->passwordEdit()->setText(QStringLiteral("654321"));
  reset->confirmEdit()->setText(QStringLiteral("654321"));
  reset->onSubmitClicked();
  ASSERT_TRUE(TestPeer::waitFor([&guard] { return guard.isNull(); }));
  EXPECT_EQ(page->noticeText(), text("coin.pay_password_reset_done"));
  EXPECT_EQ(jsonBody(peer.requestsTo("/v1/wallet/pay-password/reset").value(0)).value(QStringLiteral("code")).toString(),
            QStringLiteral("123456"));
}

TEST_F(WalletPageTest, ExchangeFollowsAPendingExchangeUntilItEnds) {
  peer.route("GET", "/v1/wallet/exchange/apps", ok(R"({"apps":[{"app_id":"g1","name":"Game","min":10,"max":1000}]})"));
  peer.route("POST", "/v1/wallet/exchange", ok(R"({"exchange_id":"e1","status":"pending"})"));
  int polls = 0;
  peer.setHandler([&polls](const PeerRequest& request) {
    if (request.path != "/v1/wallet/exchange/e1") return ok();
    return ++polls < 2 ? ok(R"({"exchange_id":"e1","status":"pending"})")
                       : ok(R"({"exchange_id":"e1","status":"failed","fail_reason":"closed"})");
  });
  ExchangeDialog dialog(ops.get(), englishTexts());
  int changes = 0;
  QObject::connect(&dialog, &ExchangeDialog::walletChanged, [&changes] { ++changes; });
  // A short interval keeps the two polls from slowing the test.
  dialog.setPollInterval(10);
  ASSERT_TRUE(TestPeer::waitFor([&dialog] { return dialog.isFormVisible(); }));
  // 5 lies below the app's minimum of 10, so the submit ends at the range text and no password is
  // asked for.
  dialog.fill(0, false, QStringLiteral("acc"), QStringLiteral("5"), QString());
  dialog.submit();
  EXPECT_EQ(dialog.statusText(), dialog.rangeText());
  EXPECT_FALSE(dialog.isPayPasswordVisible());
  // "1,000" must be read as 1000, which is exactly the maximum and still allowed.
  dialog.fill(0, true, QStringLiteral("acc"), QStringLiteral("1,000"), QStringLiteral("123456"));
  dialog.submit();
  ASSERT_TRUE(TestPeer::waitFor([&changes] { return changes == 2; }));
  EXPECT_EQ(dialog.statusText(), text("exchange.failed", {{QStringLiteral("reason"), QStringLiteral("closed")}}));
  EXPECT_TRUE(dialog.payPasswordText().isEmpty());
  EXPECT_TRUE(dialog.isConfirmEnabled());
  // One poll answered pending and one failed; the failure ends the following.
  EXPECT_EQ(polls, 2);
}

}  // namespace
}  // namespace pellumo::desktop::testing
