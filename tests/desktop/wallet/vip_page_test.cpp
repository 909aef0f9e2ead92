#include "desktop/wallet/vip_page.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMetaObject>
#include <QSet>
#include <QSignalSpy>

#include <functional>
#include <memory>
#include <utility>

#include "desktop/ui/time_format.h"
#include "desktop/wallet/coin_ops.h"
#include "tests/desktop/wallet/wallet_test_support.h"
#include "tests/support/english_texts.h"
#include "tests/support/ink.h"

namespace pellumo::desktop::testing {
namespace {

using test::englishText;
using test::englishTexts;


const QByteArray kPlans = R"({"plans":[{"months":1,"price":30},{"months":12,"price":"3000"}],"vip_until_ms":0,"is_vip":false})";
const QByteArray kPurchase = R"({"txn_id":5,"months":12,"amount":3000,"balance":0,"vip_until_ms":1900000000000})";

class VipPageTest : public WalletPeerTest {
 protected:
  void SetUp() override {
    WalletPeerTest::SetUp();
    englishTexts();
    peer.route("GET", "/v1/wallet/vip/plans", ok(kPlans));
    ops = std::make_unique<CoinOps>(*api);
    page = std::make_unique<VipPage>(ops.get(), englishTexts());
  }
  void TearDown() override { page.reset(); }
  void loaded() {
    page->refresh();
    ASSERT_TRUE(TestPeer::waitFor([this] { return page->buyEnabled(); }));
  }
  std::unique_ptr<CoinOps> ops;
  std::unique_ptr<VipPage> page;
};

TEST_F(VipPageTest, NewPageThenPlans) {
  EXPECT_EQ(page->captionText(), englishText("vip.intro"));
  EXPECT_EQ(page->buyText(), englishText("vip.buy"));
  EXPECT_FALSE(page->buyEnabled());
  EXPECT_TRUE(page->planTexts().isEmpty());
  loaded();
  ASSERT_EQ(page->planTexts().size(), 2);
  EXPECT_TRUE(page->planTexts()[1].endsWith(englishTexts().tr(QStringLiteral("vip.price"), {{QStringLiteral("amount"), QStringLiteral("3,000")}})));
  EXPECT_EQ(page->selectedMonths(), 12);
}

// Calls `react` when its object receives an event of the given type.
class EventHook : public QObject {
 public:
  EventHook(QEvent::Type type, std::function<void()> react) : type_(type), react_(std::move(react)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == type_ && react_) std::exchange(react_, nullptr)();
    return QObject::eventFilter(watched, event);
  }

 private:
  QEvent::Type type_;
  std::function<void()> react_;
};

// A shown page asked again swaps its plans in one go: the old ones go as the answer is read and the
// new ones show in that same turn, not a turn later (which left the page without plans between).
TEST_F(VipPageTest, AShownPageAskedAgainShowsItsNewPlansAtOnce) {
  page->show();
  loaded();
  const QList<QWidget*> before = page->findChildren<QWidget*>(QStringLiteral("vipPlan"));
  ASSERT_EQ(before.size(), 2);
  bool looked = false;
  int shownNew = 0;
  // Queued as the old plans go: it runs before anything the page queued after them.
  EventHook hook(QEvent::Hide, [&] {
    QMetaObject::invokeMethod(page.get(), [&] {
      looked = true;
      for (QWidget* plan : page->findChildren<QWidget*>(QStringLiteral("vipPlan"))) {
        if (plan->isVisible() && !before.contains(plan)) ++shownNew;
      }
    }, Qt::QueuedConnection);
  });
  before.first()->installEventFilter(&hook);
  page->refresh();
  ASSERT_TRUE(TestPeer::waitFor([&looked] { return looked; }));
  EXPECT_EQ(shownNew, 2);
}

// The digit systems a text writes in, each named by its zero.
QSet<QString> digitSystems(const QString& text) {
  QSet<QString> zeros;
  for (QChar c : text) {
    if (c.isDigit()) zeros.insert(QChar(c.unicode() - c.digitValue()));
  }
  return zeros;
}

// Months and prices of the plans read in one digit system, the one the language writes numbers in.
TEST_F(VipPageTest, PlansWriteCountsAndPricesInTheLanguagesDigits) {
  for (const char* language : {"en", "de", "ar"}) {
    const I18n& texts = test::translationTables(language);
    VipPage shown(ops.get(), texts);
    shown.refresh();
    ASSERT_TRUE(TestPeer::waitFor([&shown] { return shown.buyEnabled(); })) << language;
    const QString zero = localeForLanguage(texts.language).zeroDigit();
    EXPECT_EQ(digitSystems(shown.planTexts().join(u' ')), QSet<QString>{zero})
        << language << ": " << shown.planTexts().join(QStringLiteral(" | ")).toStdString();
  }
}

TEST_F(VipPageTest, APurchaseUpdatesThePageThenAnnouncesIt) {
  peer.route("POST", "/v1/wallet/vip", ok(kPurchase));
  loaded();
  QSignalSpy purchased(page.get(), &VipPage::purchased);
  page->buyWithPassword(QStringLiteral("12345"));
  EXPECT_EQ(page->noticeText(), englishText("coin.pay_password_invalid"));
  page->buyWithPassword(QStringLiteral("123456"));
  page->buy();  // busy: nothing
  ASSERT_TRUE(TestPeer::waitFor([&purchased] { return purchased.size() == 1; }));
  EXPECT_EQ(purchased[0][0].toLongLong(), 1900000000000LL);
  EXPECT_EQ(page->buyText(), englishText("vip.renew"));
  EXPECT_EQ(page->noticeText(), englishText("vip.bought"));
  EXPECT_TRUE(page->passwordText().isEmpty());
  EXPECT_EQ(peer.requestsTo("/v1/wallet/vip").size(), 1);
}

TEST_F(VipPageTest, HidingBetweenAFailureAndTheRetryKeepsTheTransaction) {
  PeerResponse next = dropped();
  peer.setHandler([&next](const PeerRequest&) { return next; });
  loaded();
  page->show();
  page->buyWithPassword(QStringLiteral("123456"));
  ASSERT_TRUE(TestPeer::waitFor([this] { return page->noticeText() == englishText("common.network_error"); }));
  const QString first = txnIds("/v1/wallet/vip").last();
  page->hide();
  EXPECT_TRUE(page->passwordText().isEmpty());  // the typed digits do not wait in a hidden page
  page->show();
  next = ok(kPurchase);
  QSignalSpy purchased(page.get(), &VipPage::purchased);
  page->buyWithPassword(QStringLiteral("123456"));
  ASSERT_TRUE(TestPeer::waitFor([&purchased] { return purchased.size() == 1; }));
  EXPECT_EQ(txnIds("/v1/wallet/vip").last(), first);
  // After a confirmed purchase a hidden page starts a new transaction.
  page->hide();
  page->show();
  page->buyWithPassword(QStringLiteral("123456"));
  ASSERT_TRUE(TestPeer::waitFor([&purchased] { return purchased.size() == 2; }));
  EXPECT_NE(txnIds("/v1/wallet/vip").last(), first);
}

TEST_F(VipPageTest, LoadFailures) {
  struct Case {
    PeerResponse response;
    QString notice;
    bool retry;
  };
  const Case cases[] = {
      {dropped(), englishText("common.network_error"), true},
      {refusal(1002), englishText("wallet.unavailable"), false},
      {refusal(5013), englishTexts().errorText(5013), true},
  };
  for (const Case& c : cases) {
    peer.route("GET", "/v1/wallet/vip/plans", c.response);
    VipPage fresh(ops.get(), englishTexts());
    fresh.refresh();
    ASSERT_TRUE(TestPeer::waitFor([&fresh] { return !fresh.noticeText().isEmpty(); }));
    EXPECT_EQ(fresh.noticeText(), c.notice);
    EXPECT_EQ(fresh.isRetryVisible(), c.retry);
  }
}

// In a right-to-left page the card's title starts at the right like the lines under it, though the
// product name in it reads left to right.
TEST_F(VipPageTest, TheCardsTitleStartsAtTheLeadingEdgeOfARightToLeftPage) {
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  VipPage rtl(ops.get(), englishTexts());
  rtl.resize(600, 640);
  rtl.show();
  QCoreApplication::processEvents();
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  for (const char* name : {"vipTitle", "vipCaption"}) {
    auto* label = rtl.findChild<QLabel*>(QLatin1String(name));
    ASSERT_NE(label, nullptr) << name;
    const auto [first, last] = test::inkSpan(*label);
    ASSERT_GE(first, 0) << name;
    EXPECT_GE(last, label->width() - label->contentsMargins().right() - 6) << name << ": ink " << first << ".." << last << " of " << label->width();
    if (QLatin1String(name) == QLatin1String("vipTitle")) {
      EXPECT_GT(first, 40);
    }
  }
}

}  // namespace
}  // namespace pellumo::desktop::testing
