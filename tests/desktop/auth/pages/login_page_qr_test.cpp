// The QR page renders the QR flow's state, and a QR attempt runs exactly while the QR page shows.
#include <QLayout>
#include <QMenu>

#include "desktop/auth/pages/register_page.h"
#include "desktop/capture/qr_code_view.h"
#include "desktop/host/server_time.h"
#include "desktop/ui/languages.h"
#include "tests/desktop/auth/pages/pages_test_support.h"

namespace pellumo::desktop::testing {
namespace {

// Runs the real QrLogin flow and LoginPage against a local peer with scripted replies, then
// compares what the page shows with the state of the flow. The parameterized test drives the flow
// into one state per case and checks status text, placeholder, refresh and code. The navigation
// tests click through the window and check which page shows, which widgets hide and what happens
// to the flow. The page holds raw pointers to the flows, so the tests declare the flows first and
// destroy them last.
const QByteArray kLogin = R"({"user":{"user_id":"10086","nickname":"Ann"},"access_token":"a","refresh_token":"r"})";

// The expiry is worked out on each call, 60000 ms after the local clock, because a fixed timestamp
// would go stale. The raw string leaves the JSON object open; the number and the brace close it.
QByteArray issued() {
  return R"({"qr_id":"q1","qr_text":"pellumo://qr/1","poll_token":"tok","expire_ms":)" +
         QByteArray::number(localNowMs() + 60000) + '}';
}
// `login` goes in as raw JSON without quotes, so it can be null or a whole object:
// status("scanned") gives {"status":"scanned","login":null}.
QByteArray status(const QByteArray& value, const QByteArray& login = "null") {
  return R"({"status":")" + value + R"(","login":)" + login + '}';
}

// `state` and `offline` have two uses: they choose the scripted replies and they are what the test
// waits for. The fields after them are the expected look of the page.
struct QrCase {
  const char* name;
  QrLogin::State state;
  bool offline;
  const char* statusKey;       // empty: the error text of 1003
  const char* placeholderKey;  // empty: none
  bool refresh;
  bool codeShown;
};

// googletest finds this by argument-dependent lookup when it prints a parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const QrCase& c, std::ostream* out) { *out << c.name; }

class LoginPageQrTest : public PagesTest, public ::testing::WithParamInterface<QrCase> {
 protected:
  // Issues a code, then answers the polls in turn; further polls are held open.
  void script(PeerResponse issue, QList<PeerResponse> polls) {
    // The replies are stored in the fixture because the handler runs long after this call has
    // returned.
    issueReply = std::move(issue);
    pollReplies = std::move(polls);
    peer.setHandler([this](const PeerRequest& request) {
      if (request.path == "/v1/auth/qr") return issueReply;
      // Other paths get a plain success, so that they cannot use up a reply meant for a poll.
      if (!request.path.startsWith("/v1/auth/qr/")) return ok();
      fakeNowMs += 1000;
      // Once the script is used up, a poll is held for 30000 ms. The flow then rests in the state
      // the test wants to look at, and takeFirst() is not reached with an empty list.
      if (pollReplies.isEmpty()) return delayed(ok(status("waiting")), 30000);
      return pollReplies.takeFirst();
    });
  }
  PeerResponse issueReply;
  QList<PeerResponse> pollReplies;
};

// The page is built before start(), so it has to follow the changes of the flow and cannot just
// read a finished state once.
TEST_P(LoginPageQrTest, StatusPlaceholderAndRefreshFollowTheState) {
  const QrCase& c = GetParam();
  switch (c.state) {
    case QrLogin::Waiting:
      // The client resends once on a reused connection; two drops make a network failure.
      script(ok(issued()), c.offline ? QList<PeerResponse>{dropped(), dropped()} : QList<PeerResponse>{});
      break;
    case QrLogin::Scanned:
      script(ok(issued()), {ok(status("scanned"))});
      break;
    case QrLogin::Confirmed:
      // Confirmed needs a login object as well; the other statuses leave it null.
      script(ok(issued()), {ok(status("confirmed", kLogin))});
      break;
    case QrLogin::Expired:
      script(ok(issued()), {ok(status("expired"))});
      break;
    case QrLogin::Canceled:
      script(ok(issued()), {ok(status("canceled"))});
      break;
    case QrLogin::Failed:
      // The code request itself is refused, so no code is ever issued and the page has none to
      // show.
      script(refusal(1003), {});
      break;
    default:
      // Of the states in the table only Requesting gets here.
      script(dropped(), {});  // the code request fails for want of a network
      break;
  }
  Flows flows = flowsOn(*api);
  auto page = pageOn(*api, flows);
  flows.qr->start();
  // Waiting for the state alone could stop too early: "waiting offline" is already Waiting once
  // the code is issued, and goes offline only after the polls are dropped.
  ASSERT_TRUE(TestPeer::waitFor([&] { return flows.qr->state() == c.state && flows.qr->isOffline() == c.offline; }))
      << c.name;

  // Only the "failed" row has an empty key. Its text must belong to the same code that the script
  // passes to refusal().
  const QString expectedStatus =
      QString::fromLatin1(c.statusKey).isEmpty() ? i18n.errorText(1003) : i18n.tr(QString::fromLatin1(c.statusKey));
  EXPECT_EQ(page->qrStatusText(), expectedStatus) << c.name;
  const QString placeholderKey = QString::fromLatin1(c.placeholderKey);
  EXPECT_EQ(page->qrCodeView()->placeholder(), placeholderKey.isEmpty() ? QString() : i18n.tr(placeholderKey)) << c.name;
  EXPECT_EQ(page->isQrRefreshVisible(), c.refresh) << c.name;
  // Comparing two booleans checks both directions: a code that must show and a code that must be
  // gone.
  EXPECT_EQ(page->qrCodeView()->symbolSize() > 0, c.codeShown) << c.name;
}

// The two offline rows differ in the code: while requesting there is none yet, while waiting the
// issued one stays visible. Expired and canceled keep theirs too, under a placeholder, and offer a
// refresh.
INSTANTIATE_TEST_SUITE_P(
    States, LoginPageQrTest,
    ::testing::Values(
        QrCase{"requesting offline", QrLogin::Requesting, true, "login.qr.network", "", false, false},
        QrCase{"waiting", QrLogin::Waiting, false, "login.qr.waiting", "", false, true},
        QrCase{"waiting offline", QrLogin::Waiting, true, "login.qr.network", "", false, true},
        QrCase{"scanned", QrLogin::Scanned, false, "login.qr.scanned", "login.qr.scanned_short", false, true},
        QrCase{"confirmed", QrLogin::Confirmed, false, "login.qr.success", "", false, false},
        QrCase{"expired", QrLogin::Expired, false, "login.qr.expired", "login.qr.expired", true, true},
        QrCase{"canceled", QrLogin::Canceled, false, "login.qr.canceled", "login.qr.canceled", true, true},
        QrCase{"failed", QrLogin::Failed, false, "", "", true, false}),
    [](const ::testing::TestParamInfo<QrCase>& info) {
      // googletest allows only letters, digits and underscores in these names, so "waiting
      // offline" becomes "waiting_offline".
      QString name = QString::fromLatin1(info.param.name);
      name.replace(QLatin1Char(' '), QLatin1Char('_'));
      return name.toStdString();
    });

class LoginPageNavigationTest : public PagesTest {};

// The number of code requests tells whether an attempt was restarted: it stays at 1 when the page
// is already showing and reaches 2 after leaving and coming back.
TEST_F(LoginPageNavigationTest, TheQrAttemptRunsExactlyWhileTheQrPageShows) {
  peer.setHandler([](const PeerRequest& request) {
    if (request.path == "/v1/auth/qr") return ok(issued());
    // Holding the polls keeps the flow in Waiting until the test itself changes something.
    return delayed(ok(status("waiting")), 30000);
  });
  Flows flows = flowsOn(*api);
  auto page = pageOn(*api, flows);
  // The page never starts the flow itself; it only shows the flow's state. Nothing asked for loads
  // nothing: a code is one click away.
  EXPECT_EQ(flows.qr->state(), QrLogin::Idle);
  EXPECT_EQ(page->qrStatusText(), QString());
  EXPECT_TRUE(page->isQrRefreshVisible());

  flows.qr->start();
  ASSERT_TRUE(TestPeer::waitFor([&] { return flows.qr->state() == QrLogin::Waiting; }));
  page->showFormPage(false);  // already there: nothing restarts
  EXPECT_EQ(peer.requestsTo("/v1/auth/qr").size(), 1);
  EXPECT_EQ(flows.qr->state(), QrLogin::Waiting);

  // Leaving the QR page must stop the attempt within the click, since the state is checked without
  // waiting. The toggle names the method it leads to, not the one on show.
  page->methodToggle()->click();
  EXPECT_TRUE(page->isFormPage());
  EXPECT_EQ(flows.qr->state(), QrLogin::Idle);
  EXPECT_EQ(page->methodToggle()->text(), i18n.tr(QStringLiteral("login.use_qr")));

  page->methodToggle()->click();
  EXPECT_FALSE(page->isFormPage());
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo("/v1/auth/qr").size() == 2; }));
  EXPECT_EQ(page->methodToggle()->text(), i18n.tr(QStringLiteral("login.use_password")));
}

TEST_F(LoginPageNavigationTest, PagesExistOnlyWithWhatTheyNeed) {
  // Both flows are declared outside the blocks, so they outlive the pages that point to them.
  QrLogin qr(*api, kPagesDevice);
  PasswordLogin password(*api, kPagesDevice);
  {
    // There is no registration flow and no client here. The pages that need them report index -1,
    // and the calls that would open them leave the window on page 0.
    LoginPage page(&qr, i18n, nullptr, &password);
    EXPECT_EQ(page.registerIndex(), -1);
    EXPECT_EQ(page.setPasswordIndex(), -1);
    EXPECT_EQ(page.forgotIndex(), -1);
    EXPECT_EQ(page.signUpLink(), nullptr);
    EXPECT_NE(page.methodToggle(), nullptr);
    // Unlike the sign-up link, which is null here, this link exists and is only hidden.
    EXPECT_TRUE(page.forgotLink()->isHidden());
    page.showRegister();
    EXPECT_EQ(page.currentPageIndex(), 0);
    page.showSetPassword(LoginInfo(), QString());
    EXPECT_FALSE(page.isSetPasswordPage());
  }
  {
    LoginPage page(&qr, i18n);
    EXPECT_EQ(page.methodToggle(), nullptr);
    // Without a password flow there is no form to switch to, so the request is ignored and the
    // form message reads as empty.
    page.showFormPage(true);
    EXPECT_FALSE(page.isFormPage());
    EXPECT_TRUE(page.formMessage().isEmpty());
  }
  Flows flows = flowsOn(*api);
  auto page = pageOn(*api, flows);
  EXPECT_EQ(page->registerIndex(), 2);
  EXPECT_EQ(page->setPasswordIndex(), 3);
  EXPECT_EQ(page->forgotIndex(), 4);
}

TEST_F(LoginPageNavigationTest, NoticeShowsExactlyWhenItHasText) {
  Flows flows = flowsOn(*api);
  auto page = pageOn(*api, flows);
  EXPECT_TRUE(page->noticeText().isEmpty());
  page->setNotice(QStringLiteral("Signed out elsewhere"));
  EXPECT_EQ(page->noticeText(), QStringLiteral("Signed out elsewhere"));
  // An empty text is the way to take a notice back.
  page->setNotice(QString());
  EXPECT_TRUE(page->noticeText().isEmpty());
}

TEST_F(LoginPageNavigationTest, RegistrationBackReturnsWhereItWasOpenedFrom) {
  Flows flows = flowsOn(*api);
  auto page = pageOn(*api, flows);
  page->signUpLink()->click();
  EXPECT_EQ(page->currentPageIndex(), page->registerIndex());
  EXPECT_TRUE(page->signUpLink()->isHidden());
  page->registerPage()->backLink()->click();
  EXPECT_EQ(page->currentPageIndex(), 0);

  // The second round starts from the form, so a back link that simply went to page 0 would fail
  // here.
  page->showFormPage(true);
  page->signUpLink()->click();
  page->registerPage()->backLink()->click();
  EXPECT_TRUE(page->isFormPage());
}

TEST_F(LoginPageNavigationTest, SetPasswordPageHidesEveryWayOut) {
  Flows flows = flowsOn(*api);
  auto page = pageOn(*api, flows);
  LoginInfo info;
  info.user_id = QStringLiteral("10086");
  info.access_token = QStringLiteral("fresh");
  info.need_set_password = true;
  page->showSetPassword(info, QString());
  EXPECT_TRUE(page->isSetPasswordPage());
  EXPECT_TRUE(page->languageButton()->isHidden());
  EXPECT_TRUE(page->methodToggle()->isHidden());
  EXPECT_TRUE(page->signUpLink()->isHidden());
  // showSetPassword() puts the access token of the login on the client that the page was given,
  // which is `api`.
  EXPECT_EQ(api->bearerToken(), QStringLiteral("fresh"));
}

TEST_F(LoginPageNavigationTest, LanguageMenuEmitsOnlyForAnotherLanguage) {
  Flows flows = flowsOn(*api);
  auto page = pageOn(*api, flows);
  QStringList chosen;
  QObject::connect(page.get(), &LoginPage::languageChosen, page.get(), [&](const QString& lang) { chosen.append(lang); });
  page->languageButton()->click();
  auto* menu = page->findChild<QMenu*>(QStringLiteral("loginLanguageMenu"));
  ASSERT_NE(menu, nullptr);
  const QList<QAction*> actions = menu->actions();
  ASSERT_EQ(actions.size(), supportedLanguages().size());
  QAction* current = nullptr;
  QAction* other = nullptr;
  for (QAction* action : actions) {
    // Actions are matched by the language code in their data, not by their label. "en" is the
    // current one because SetUp() loads the English tables.
    if (action->data().toString() == QStringLiteral("en")) current = action;
    if (action->data().toString() == QStringLiteral("de")) other = action;
  }
  ASSERT_TRUE(current && other);
  EXPECT_TRUE(current->isChecked());
  current->trigger();
  EXPECT_TRUE(chosen.isEmpty());
  other->trigger();
  EXPECT_EQ(chosen, QStringList{QStringLiteral("de")});

  // A second click replaces the menu of the first.
  page->languageButton()->click();
  // The count is taken right after the click, so an old menu still waiting for deferred deletion
  // would be counted as well.
  EXPECT_EQ(page->findChildren<QMenu*>(QStringLiteral("loginLanguageMenu")).size(), 1);
}

TEST_F(LoginPageNavigationTest, LanguageButtonSitsInTheTopCornerOfTheReadingSide) {
  Flows flows = flowsOn(*api);
  auto page = pageOn(*api, flows);
  page->resize(480, 900);
  QCoreApplication::processEvents();
  QPushButton* button = page->languageButton();
  EXPECT_EQ(button->y(), 12);
  // The button keeps 16 pixels from the right edge: a width of 100 would put it at 480 - 100 - 16
  // = 364.
  EXPECT_EQ(button->x(), 480 - button->width() - 16);
  // The layout's size constraint and the minimum size would keep the window from shrinking to 10
  // pixels, so both are lifted first.
  page->layout()->setSizeConstraint(QLayout::SetNoConstraint);
  page->setMinimumSize(0, 0);
  page->resize(10, 900);
  // 10 - width - 16 is negative; the position is held at 0 so that the button does not start
  // outside the window.
  EXPECT_EQ(button->x(), 0);
  page->setLayoutDirection(Qt::RightToLeft);
  page->resize(480, 900);
  EXPECT_EQ(button->x(), 16);
}

}  // namespace
}  // namespace pellumo::desktop::testing
