// Authorisation links, the consent dialog, the authorised apps, the block list and the
// announcements as the controller wires them after sign-in against the local peer.
#include <QAbstractButton>
#include <QMessageBox>
#include <QSettings>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>

#include "desktop/app/controller/controller_seams.h"
#include "desktop/app/controller/lock_wiring.h"
#include "desktop/app/controller/me_wiring.h"
#include "desktop/app/controller/oauth_wiring.h"
#include "desktop/app/controller/people_wiring.h"
#include "desktop/auth/login_info.h"
#include "desktop/channels/discover/discover_tab.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/items/message_links.h"
#include "desktop/host/engine_host.h"
#include "desktop/main/window/main_window.h"
#include "desktop/security/app_lock.h"
#include "desktop/security/app_lock_overlay.h"
#include "desktop/settings/announcements.h"
#include "desktop/settings/pages/about_page.h"
#include "desktop/settings/pages/announcements_dialog.h"
#include "desktop/settings/pages/block_list.h"
#include "desktop/settings/pages/me_detail.h"
#include "desktop/settings/pages/me_side.h"
#include "desktop/settings/pages/oauth_dialog.h"
#include "desktop/settings/pages/oauth_grants_section.h"
#include "desktop/ui/action_row_list.h"
#include "core/store/message_store.h"
#include "tests/desktop/app/controller/controller_test_support.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;

const QString kOAuthPin = QStringLiteral("246802");

QString oauthLink(const char* clientId) {
  return QStringLiteral("pellumo://oauth/authorize?client_id=%1&redirect_uri=https%3A%2F%2Fapp.example%2Fcb&state=s")
      .arg(QLatin1String(clientId));
}

class OAuthWiringTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    AppLock::setKdfForTesting(PasscodeKdf{1u << 10, 8, 1});
    routeRefresh(tokensJson("a2", "r2"));
    peer.route("GET", "/v1/oauth/authorize", PeerResponse::envelope(0, R"({"client_id":"c","name":"App"})"));
    peer.route("GET", "/v1/announcements",
               PeerResponse::envelope(0, R"({"announcements":[{"id":"n1","title":"Hi","published_ms":500}]})"));
  }
  void TearDown() override {
    AppLock::setKdfForTesting(std::nullopt);
    ControllerTest::TearDown();
  }
  AppController& resume() {
    EXPECT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
    AppController& app = makeController();
    start();
    EXPECT_TRUE(waitMain());
    return app;
  }
  // Shows the Me area's privacy pane; `widgets`: how many widgets the pane had before.
  QScrollArea* showPrivacyPane(qsizetype* widgets) {
    auto* pane = qobject_cast<QScrollArea*>(me()->detail()->pages()->widget(1));
    *widgets = pane->findChildren<QWidget*>().size();
    mainWindow()->showMePages();
    me()->side()->selectSection(1);
    return pane;
  }
  // The account's block list and announcements; null outside the main window.
  BlockList* blockList() const { return oauth() ? oauth()->blockList() : nullptr; }
  Announcements* announcements() const { return oauth() ? oauth()->announcements() : nullptr; }
  QList<OAuthDialog*> dialogs() const {
    return mainWindow() ? mainWindow()->findChildren<OAuthDialog*>() : QList<OAuthDialog*>();
  }
  QList<QByteArray> appQueries() const {
    QList<QByteArray> out;
    for (const PeerRequest& request : peer.requestsTo("/v1/oauth/authorize")) out.append(request.query);
    return out;
  }
};

TEST_F(OAuthWiringTest, OfTwoLinksBeforeLoginOnlyTheNewerOpensOnceAfterIt) {
  makeController();
  start();
  ASSERT_TRUE(waitLogin());
  openLink(QUrl(oauthLink("first")));
  openLink(QUrl(oauthLink("second")));
  EXPECT_TRUE(dialogs().isEmpty());
  onLoggedIn(LoginInfo::fromJson(tokensJson("a", "r", "10001", "Ann")), QString());
  ASSERT_TRUE(waitMain());
  ASSERT_EQ(dialogs().size(), 1);
  ASSERT_TRUE(TestPeer::waitFor([&] { return dialogs().at(0)->allowEnabled(); }));
  ASSERT_EQ(appQueries().size(), 1);
  EXPECT_TRUE(appQueries().at(0).startsWith("client_id=second&"));
  EXPECT_FALSE(pendingLink().isValid());
}

TEST_F(OAuthWiringTest, ALinkWhileLockedOpensAfterTheUnlockAndTheResultGoesToTheOpener) {
  {
    QSettings settings;
    AppLock lock(store, QStringLiteral("10001"), &settings, false);
    ASSERT_TRUE(lock.setPasscode(kOAuthPin));
  }
  resume();
  ASSERT_TRUE(locks()->isAppLocked());
  QList<QUrl> opened;
  seams().externalUrlOpener = [&](const QUrl& url) {
    opened.append(url);
    return true;
  };
  openLink(QUrl(oauthLink("old")));
  openLink(QUrl(oauthLink("newest")));
  EXPECT_TRUE(dialogs().isEmpty());
  locks()->lockOverlay()->enterPin(kOAuthPin);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !locks()->isAppLocked(); }, 8000));
  ASSERT_EQ(dialogs().size(), 1);
  OAuthDialog* dialog = dialogs().at(0);
  ASSERT_TRUE(TestPeer::waitFor([&] { return dialog->allowEnabled(); }));
  EXPECT_TRUE(appQueries().at(0).startsWith("client_id=newest&"));

  peer.route("POST", "/v1/oauth/authorize", PeerResponse::envelope(0, R"({"redirect_url":"https://app.example/cb?code=1"})"));
  dialog->allow();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !opened.isEmpty(); }));
  EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://app.example/cb?code=1"))});
  // The controller's own check refuses what the browser may not open.
  oauth()->openOAuthUrl(QUrl(QStringLiteral("file:///etc/passwd")));
  EXPECT_EQ(opened.size(), 1);
}

TEST_F(OAuthWiringTest, AnAuthorisationLinkInAChatOrTheChannelSearchOpensTheDialog) {
  resume();
  ChatBinder* binder = chatBinder();
  ASSERT_NE(binder, nullptr);
  binder->messageLinks().openLink(QStringLiteral("https://www.pellumo.com/v1/oauth/open?client_id=chat&redirect_uri=https://app.example/cb"));
  ASSERT_EQ(dialogs().size(), 1);
  ASSERT_NE(people(), nullptr);
  ASSERT_NE(people()->discoverTab(), nullptr);
  emit people()->discoverTab()->oauthRequested(
      OAuthRequest{QStringLiteral("search"), QStringLiteral("https://app.example/cb"), QString()});
  EXPECT_EQ(dialogs().size(), 2);
}

// The consent went through but no browser could be started to take the answer back to the
// application: the user is told so over the main window.
TEST_F(OAuthWiringTest, AConsentWhoseBrowserCannotStartSaysSo) {
  resume();
  QList<QUrl> tried;
  seams().externalUrlOpener = [&](const QUrl& url) {
    tried.append(url);
    return false;
  };
  openLink(QUrl(oauthLink("c")));
  ASSERT_EQ(dialogs().size(), 1);
  OAuthDialog* dialog = dialogs().at(0);
  ASSERT_TRUE(TestPeer::waitFor([&] { return dialog->allowEnabled(); }));
  peer.route("POST", "/v1/oauth/authorize", PeerResponse::envelope(0, R"({"redirect_url":"https://app.example/cb?code=1"})"));
  dialog->allow();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !tried.isEmpty(); }));
  QMessageBox* notice = nullptr;
  ASSERT_TRUE(TestPeer::waitFor([&] {
    notice = mainWindow()->findChild<QMessageBox*>(QStringLiteral("linkNotice"));
    return notice != nullptr && notice->isVisible();
  }));
  EXPECT_EQ(notice->text(), i18n.tr(QStringLiteral("common.browser_failed")));
  ASSERT_EQ(notice->buttons().size(), 1);
  EXPECT_EQ(notice->buttons().first()->text(), i18n.tr(QStringLiteral("common.ok")));
  notice->buttons().first()->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(mainWindow()->findChild<QMessageBox*>(QStringLiteral("linkNotice")), nullptr);
}

// A link from outside that is no kind of the application's links says so and leaves the window
// where it was, instead of switching to Discover without a word.
TEST_F(OAuthWiringTest, ABrokenLinkFromOutsideSaysSoWithoutLeavingThePage) {
  resume();
  QWidget* shown = mainWindow()->mainStack()->currentWidget();
  openLink(QUrl(QStringLiteral("pellumo://group/join?token=%21%21")));
  auto* notice = mainWindow()->findChild<QMessageBox*>(QStringLiteral("linkNotice"));
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text(), i18n.tr(QStringLiteral("channel.invite_invalid")));
  EXPECT_EQ(mainWindow()->mainStack()->currentWidget(), shown);
}

TEST_F(OAuthWiringTest, ThePrivacySectionAsksForGrantsAndBlocksAndNamesContactsByRemark) {
  peer.route("GET", "/v1/oauth/grants", PeerResponse::envelope(0, R"({"grants":[]})"));
  peer.route("GET", "/v1/blocks", PeerResponse::envelope(0, R"({"user_ids":["30003"]})"));
  peer.route("GET", "/v1/users/30003", PeerResponse::envelope(0, R"({"nickname":"Cy"})"));
  resume();
  ASSERT_NE(me(), nullptr);
  // The block list comes with the Me pages, made when first asked for.
  ASSERT_NE(me()->detail(), nullptr);
  ASSERT_NE(blockList(), nullptr);
  ASSERT_NE(oauthClient(), nullptr);
  me()->detail()->showSection(1);
  ASSERT_TRUE(TestPeer::waitFor([&] { return blockList()->rowTexts() == QStringList{QStringLiteral("Cy")}; }));
  EXPECT_EQ(peer.requestsTo("/v1/oauth/grants").size(), 1);
  // A second sign-in keeps the one client.
  OAuthClient* client = oauthClient();
  logout(QString());
  ASSERT_TRUE(waitLogin());
  EXPECT_EQ(blockList(), nullptr);
  EXPECT_EQ(announcements(), nullptr);
  EXPECT_EQ(oauthClient(), client);
}

TEST_F(OAuthWiringTest, AGrantGivenInTheConsentShowsAtOnceInTheAuthorisedApps) {
  peer.route("GET", "/v1/oauth/grants", PeerResponse::envelope(0, R"({"grants":[]})"));
  peer.route("GET", "/v1/blocks", PeerResponse::envelope(0, R"({"user_ids":[]})"));
  resume();
  seams().externalUrlOpener = [](const QUrl&) { return true; };
  MeDetail* detail = me()->detail();
  auto* grants = detail->findChild<OAuthGrantsSection*>();
  ASSERT_NE(grants, nullptr);
  detail->showSection(1);
  ASSERT_TRUE(TestPeer::waitFor([&] { return grants->statusText() == i18n.tr(QStringLiteral("oauth.grants_empty")); }));

  // The pane stays open while the user allows an application in the consent dialog.
  openLink(QUrl(oauthLink("c")));
  ASSERT_EQ(dialogs().size(), 1);
  OAuthDialog* dialog = dialogs().at(0);
  ASSERT_TRUE(TestPeer::waitFor([&] { return dialog->allowEnabled(); }));
  peer.route("POST", "/v1/oauth/authorize", PeerResponse::envelope(0, R"({"redirect_url":"https://app.example/cb?code=1"})"));
  peer.route("GET", "/v1/oauth/grants",
             PeerResponse::envelope(0, R"({"grants":[{"client_id":"c","name":"App","authorized_ms":1700000000000}]})"));
  dialog->allow();
  ASSERT_TRUE(TestPeer::waitFor([&] { return grants->rowTexts().size() == 1; }));
  EXPECT_TRUE(grants->rowTexts().first().startsWith(QStringLiteral("App")));
  EXPECT_TRUE(grants->statusText().isEmpty());
}

// The Me pages are made when first shown: made after the announcements came, they show the dot,
// open the announcements and hold the authorised apps and the block list.
TEST_F(OAuthWiringTest, MePagesMadeAfterTheAnnouncementsCameShowTheirDotAndSections) {
  resume();
  ASSERT_NE(announcements(), nullptr);
  ASSERT_TRUE(TestPeer::waitFor([&] { return announcements()->hasUnread(); }));
  ASSERT_FALSE(me()->isBuilt());
  mainWindow()->showMePages();
  MeDetail* detail = me()->builtDetail();
  MeSide* side = me()->builtSide();
  ASSERT_TRUE(detail && side);
  EXPECT_TRUE(detail->aboutPage()->isAnnouncementsDotShown());
  EXPECT_TRUE(side->hasAboutDot());
  EXPECT_NE(detail->findChild<OAuthGrantsSection*>(), nullptr);
  ASSERT_NE(oauth()->blockList(), nullptr);
  EXPECT_TRUE(detail->isAncestorOf(oauth()->blockList()));
  emit detail->aboutPage()->announcementsRequested();
  ASSERT_NE(oauth()->announcementsDialog(), nullptr);
  EXPECT_FALSE(side->hasAboutDot());
}

TEST_F(OAuthWiringTest, AnnouncementsLightBothDotsReloadOnPushAndClearWhenOpened) {
  resume();
  ASSERT_NE(announcements(), nullptr);
  MeDetail* detail = me()->detail();
  MeSide* side = me()->side();
  ASSERT_TRUE(TestPeer::waitFor([&] { return detail->aboutPage()->isAnnouncementsDotShown(); }));
  EXPECT_TRUE(side->hasAboutDot());
  for (const PeerRequest& request : peer.requestsTo("/v1/announcements"))
    EXPECT_EQ(request.header("accept-language"), QByteArray("en"));

  const int lists = int(peer.requestsTo("/v1/announcements").size());
  emit engineHost()->notified(QStringLiteral("announcements_changed"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo("/v1/announcements").size() > lists; }));

  emit detail->aboutPage()->announcementsRequested();
  ASSERT_NE(oauth()->announcementsDialog(), nullptr);
  EXPECT_TRUE(oauth()->announcementsDialog()->isVisible());
  EXPECT_FALSE(detail->aboutPage()->isAnnouncementsDotShown());
  EXPECT_FALSE(side->hasAboutDot());
  EXPECT_EQ(engineHost()->store()->meta("announce_seen_ms"), "500");
  AnnouncementsDialog* first = oauth()->announcementsDialog();
  oauth()->showAnnouncements();
  EXPECT_EQ(oauth()->announcementsDialog(), first);
}

// 10,000 authorised apps: the privacy pane shows them as one view of the rows in view, with no
// widget per app, and the last one is revoked from its row.
TEST_F(OAuthWiringTest, TenThousandAuthorisedAppsShowAsTheRowsInViewAndTheLastIsRevoked) {
  constexpr int kGrants = 10000;
  QByteArray list = R"({"grants":[)";
  for (int i = 0; i < kGrants; ++i) {
    if (i > 0) list += ',';
    list += QStringLiteral(R"({"client_id":"app%1","name":"App %1","authorized_ms":%2})")
                .arg(i)
                .arg(1'700'000'000'000 - qint64(i) * 60000)
                .toUtf8();
  }
  peer.route("GET", "/v1/oauth/grants", PeerResponse::envelope(0, list + "]}"));
  peer.route("GET", "/v1/blocks", PeerResponse::envelope(0, R"({"user_ids":[]})"));
  resume();
  MeDetail* detail = me()->detail();
  auto* grants = detail->findChild<OAuthGrantsSection*>();
  ASSERT_NE(grants, nullptr);
  qsizetype widgets = 0;
  QScrollArea* pane = showPrivacyPane(&widgets);
  ActionRowList* rows = grants->list();
  ASSERT_TRUE(TestPeer::waitFor([&] { return rows->model()->rowCount() == kGrants && rows->isVisible(); }, 15000));
  // The pane scrolled down to the list: its rows in view are painted.
  pane->ensureWidgetVisible(rows);
  ASSERT_TRUE(TestPeer::waitFor([&] { return rows->lastRowShown() >= 0; }));
  QTest::qWait(100);
  EXPECT_EQ(rows->firstRowShown(), 0);
  EXPECT_EQ(pane->findChildren<QWidget*>().size(), widgets);
  EXPECT_LE(rows->lastRowShown(), rows->height() / rows->rowHeight() + 1);
  EXPECT_LE(rows->height(), pane->height());

  QString asked;
  grants->setConfirmHandler([&asked](const QString& text) {
    asked = text;
    return true;
  });
  peer.route("DELETE", "/v1/oauth/grants/app9999", PeerResponse::envelope(0));
  ASSERT_TRUE(rows->clickAction(kGrants - 1));
  EXPECT_TRUE(asked.contains(QStringLiteral("App 9999")));
  ASSERT_TRUE(TestPeer::waitFor([&] { return rows->model()->rowCount() == kGrants - 1; }, 8000));
  EXPECT_EQ(peer.requestsTo("/v1/oauth/grants/app9999").size(), 1);
}

// 100,000 blocked users without a name: the privacy pane shows them as one view with no widget per
// user, asks the names of the first rows and of those it paints, and lifts the last block from its row.
TEST_F(OAuthWiringTest, AHundredThousandBlockedUsersAreRowsInViewNamedAsTheyShow) {
  constexpr int kBlocked = 100000;
  constexpr int kFirst = 30000000;
  QByteArray ids = R"({"user_ids":[)";
  for (int i = 0; i < kBlocked; ++i) ids += (i ? ",\"" : "\"") + QByteArray::number(kFirst + i) + '"';
  peer.route("GET", "/v1/blocks", PeerResponse::envelope(0, ids + "]}"));
  peer.route("GET", "/v1/oauth/grants", PeerResponse::envelope(0, R"({"grants":[]})"));
  peer.setHandler([](const PeerRequest& request) {
    if (!request.path.startsWith("/v1/users/3")) return PeerResponse::envelope(1005);
    return PeerResponse::envelope(0, R"({"nickname":"User )" + request.path.mid(10) + "\"}");
  });
  const auto lookups = [this] {
    int count = 0;
    for (const PeerRequest& request : peer.requests()) count += request.path.startsWith("/v1/users/3");
    return count;
  };
  resume();
  ASSERT_NE(me()->detail(), nullptr);
  BlockList* blocked = blockList();
  ASSERT_NE(blocked, nullptr);
  qsizetype widgets = 0;
  QScrollArea* pane = showPrivacyPane(&widgets);
  ActionRowList* rows = blocked->list();
  ASSERT_TRUE(TestPeer::waitFor([&] { return rows->model()->rowCount() == kBlocked && rows->isVisible(); }, 30000));
  ASSERT_TRUE(TestPeer::waitFor([&] { return rows->model()->index(0, 0).data().toString() == QStringLiteral("User 30000000"); }));
  // Nothing more is painted while the list lies below the pane's fold (the grants' answer, coming
  // before or after the blocks', may have laid it out in view for a moment: at most a view's rows);
  // scrolled down to, its rows in view are.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/oauth/grants").isEmpty(); }));
  QTest::qWait(100);
  if (rows->visibleRegion().isEmpty()) {
    const int painted = rows->lastRowShown();
    EXPECT_LE(painted, rows->height() / rows->rowHeight() + 1);
    QTest::qWait(200);
    EXPECT_EQ(rows->lastRowShown(), painted);
  }
  pane->ensureWidgetVisible(rows);
  ASSERT_TRUE(TestPeer::waitFor([&] { return rows->lastRowShown() >= 0; }));
  QTest::qWait(200);
  EXPECT_EQ(rows->firstRowShown(), 0);
  EXPECT_EQ(pane->findChildren<QWidget*>().size(), widgets);
  EXPECT_LE(rows->lastRowShown(), rows->height() / rows->rowHeight() + 1);
  EXPECT_LE(lookups(), BlockList::kLookupsAtOnce + rows->lastRowShown() + 1);

  // The rows at the end are named when they show; those between are never asked for.
  rows->scrollToBottom();
  const QString last = QString::number(kFirst + kBlocked - 1);
  ASSERT_TRUE(TestPeer::waitFor([&] { return rows->model()->index(kBlocked - 1, 0).data().toString() == QStringLiteral("User ") + last; }));
  const int screen = rows->height() / rows->rowHeight() + 1;
  EXPECT_LE(lookups(), BlockList::kLookupsAtOnce + 2 * screen);
  EXPECT_TRUE(peer.requestsTo("/v1/users/" + QByteArray::number(kFirst + kBlocked / 2)).isEmpty());

  const int loads = int(peer.requestsTo("/v1/blocks").size());
  peer.route("DELETE", "/v1/blocks/" + last.toUtf8(), PeerResponse::envelope(0));
  ASSERT_TRUE(rows->clickAction(kBlocked - 1));
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo("/v1/blocks").size() > loads; }, 8000));
  EXPECT_EQ(peer.requestsTo("/v1/blocks/" + last.toUtf8()).size(), 1);
}

}  // namespace
}  // namespace pellumo::desktop::test
