// The account lifecycle end to end against the local test peer: resume, refresh, kick-out,
// token renewal, logout, switching and adding accounts.
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QScreen>

#include <future>

#include <gtest/gtest.h>

#include "core/store/message_store.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/app_controller.h"
#include "desktop/app/controller/chat_wiring.h"
#include "desktop/chat/dialogs/message_reminders.h"
#include "desktop/chat/notices/local_tips.h"
#include "desktop/main/window/main_window.h"
#include "desktop/auth/login_draft.h"
#include "desktop/auth/login_info.h"
#include "desktop/auth/pages/login_page.h"
#include "desktop/auth/flows/token_keeper.h"
#include "desktop/directory/title_cache.h"
#include "desktop/host/api_client.h"
#include "desktop/host/engine_host.h"
#include "desktop/settings/pages/oauth_dialog.h"
#include "desktop/settings/ui_language.h"
#include "desktop/startup/single_instance.h"
#include "tests/desktop/app/app_test_support.h"
#include "tests/desktop/app/controller/controller_test_support.h"
#include "tests/support/failing_writes.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;

// Drives an AppController through sign-in, token renewal, logout, switching and quitting against a
// local peer that answers the HTTP requests and the engine's socket. A typical test puts a session
// in the credential store, sets the peer's answer to the refresh call, builds the controller and
// starts it, then waits for the login or main window before checking windows, stored sessions and
// the peer's request log. The order matters, because start() acts on the session and the routes it
// finds. Stores are reopened from a path noted earlier, since the engine host goes away with the
// account. A second fixture further down covers leaving an account or the program.
class AppControllerLifecycle : public ControllerTest {
 protected:
  // Signed in from a saved session, a name then learnt by the titles: the path of the account's store.
  QString signedInWithANameLearnt() {
    // An empty path reports failure, because gtest's ASSERT macros cannot be used in a function
    // that returns a value. Callers therefore assert that the path is not empty before they go on.
    if (!saveSession(store, makeSession("10001", "Ann", "a", "r"))) return {};
    routeRefresh(tokensJson("a2", "r2"));
    makeController().start();
    if (!waitMain()) return {};
    titleCache()->setUserSummary("20002", "Bob");
    // Emitted by hand, so that listeners hear of the new name without the test relying on the
    // setter to tell them.
    emit titleCache()->changed();
    // The path is taken while the account is open. After a logout there is no engine host left to
    // ask, and the tests need the path to reopen the file.
    return engineHost()->dbPath();
  }

  // Ann's and Bob's sessions saved (Bob's the last), each renewed from its own refresh token.
  [[nodiscard]] bool twoSavedSessions() {
    // The order of the two saves decides who is signed in at the next start: the session saved
    // last is the current one, so Bob is resumed and Ann remains as a saved account.
    if (!saveSession(store, makeSession("10001", "Ann", "a1", "ann-refresh"))) return false;
    if (!saveSession(store, makeSession("10002", "Bob", "b1", "bob-refresh"))) return false;
    peer.setHandler([](const PeerRequest& request) {
      if (request.path != "/v1/auth/refresh") return PeerResponse::envelope(1005);
      // The new tokens are built from the refresh token that was sent: "ann-refresh" gives
      // "ann-refresh-access" and "ann-refresh-next". The access token in force thus tells whose
      // refresh token the controller used.
      const QString refresh = QJsonDocument::fromJson(request.body).object().value("refresh_token").toString();
      return PeerResponse::envelope(0, tokensJson(refresh + "-access", refresh + "-next"));
    });
    return true;
  }

  // The titles the store at `dbPath` keeps once the user logged out.
  std::string titlesKeptAtLogout(const QString& dbPath) {
    controller->logout(QString());
    // Failures come back as text instead of a snapshot, so the caller's comparison fails and
    // prints the cause. Waiting for the login page first means the account has been left before
    // the file is opened a second time.
    if (!waitLogin()) return "still signed in";
    MessageStore reopened;
    if (!reopened.open(dbPath.toStdString())) return "unreadable: " + reopened.lastError();
    return reopened.meta("offline_cache");
  }
};

TEST_F(AppControllerLifecycle, StoredSessionIsRefreshedAndTheEngineAuthenticatesWithTheNewToken) {
  ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "old-access", "old-refresh")));
  routeRefresh(tokensJson("new-access", "new-refresh"));

  AppController& app = makeController();
  app.start();
  ASSERT_TRUE(waitMain());

  // The refresh carried exactly the stored refresh token and the device id.
  const auto refreshes = peer.requestsTo("/v1/auth/refresh");
  // Has to be fatal, since the next line indexes the first element. It also pins that one start
  // makes exactly one refresh call.
  ASSERT_EQ(refreshes.size(), 1);
  const QJsonObject body = QJsonDocument::fromJson(refreshes[0].body).object();
  // Together with the two values below, a size of 2 rules out any further field in the body.
  EXPECT_EQ(body.size(), 2);
  EXPECT_EQ(body.value("refresh_token").toString(), "old-refresh");
  EXPECT_EQ(body.value("device_id").toString(), "device-1");

  // The renewed pair is stored and in force everywhere.
  const auto stored = loadSession(store);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->access_token, "new-access");
  EXPECT_EQ(stored->refresh_token, "new-refresh");
  EXPECT_EQ(app.api().bearerToken(), "new-access");
  ASSERT_TRUE(TestPeer::waitFor([&] { return !authTokens().empty(); }, 8000));
  // The first token the engine ever sent is already the new one, so it did not connect with the
  // stored token while the refresh was still under way.
  EXPECT_EQ(authTokens().front(), "new-access");

  ASSERT_NE(mainWindow(), nullptr);
  EXPECT_TRUE(mainWindow()->isVisible());
  EXPECT_EQ(mainWindow()->selfName(), "Ann");
  EXPECT_TRUE(app.loginWindow() == nullptr || !app.loginWindow()->isVisible());
  EXPECT_NE(ofAccount(&Account::tokenKeeper), nullptr);
}

TEST_F(AppControllerLifecycle, RefreshRefusedAtStartForgetsTheAccountAndShowsTheCodesText) {
  for (const int code : {2001, 2002}) {
    SCOPED_TRACE(code);
    // The counter belongs to the fixture and carries over from the previous round. Starting from
    // zero makes the login entry waited for below this round's own.
    loginEntries = 0;
    ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
    routeRefresh("null", code);

    AppController& app = makeController();
    app.start();
    ASSERT_TRUE(waitLogin());
    EXPECT_EQ(mainEntries, 0);
    EXPECT_EQ(lastLoginKey, QStringLiteral("error.%1").arg(code));
    ASSERT_NE(app.loginWindow(), nullptr);
    EXPECT_TRUE(app.loginWindow()->isVisible());
    EXPECT_EQ(app.loginWindow()->noticeText(), i18n.tr(QStringLiteral("error.%1").arg(code)));
    EXPECT_FALSE(loadSession(store));
    // A refused refresh removes the account from the saved list as well. A kick-out, tested
    // further down, ends the session but leaves the account in that list.
    EXPECT_TRUE(loadSavedAccounts(store).isEmpty());
    EXPECT_FALSE(app.session());
    EXPECT_TRUE(app.api().bearerToken().isEmpty());
    // The old controller is destroyed before the next round saves a session again, so that the two
    // rounds do not work on the same store together. The reference app is dead from here on.
    controller.reset();
  }
}

TEST_F(AppControllerLifecycle, ServerUnreachableOrFailingAtStartOpensTheMainWindowWithTheStoredSession) {
  struct Case {
    const char* name;
    PeerResponse response;
  };
  PeerResponse dropped;
  dropped.drop = true;
  // One case gives no answer at all, the other an answer with code 1003. Neither refuses the token
  // as 2001 and 2002 do, so the stored session has to survive both.
  const Case cases[] = {{"peer down", dropped}, {"server error", PeerResponse::envelope(1003)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only mainEntries is reset. loginEntries is left alone because it must stay at zero through
    // both rounds.
    mainEntries = 0;
    ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "stored-access", "stored-refresh")));
    peer.route("POST", "/v1/auth/refresh", c.response);

    AppController& app = makeController();
    app.start();
    ASSERT_TRUE(waitMain());
    EXPECT_EQ(loginEntries, 0);
    ASSERT_TRUE(app.session());
    // With no new pair received, the stored access token is put in force as it is, and the stored
    // refresh token stays in place for a later attempt.
    EXPECT_EQ(app.session()->access_token, "stored-access");
    EXPECT_EQ(app.api().bearerToken(), "stored-access");
    EXPECT_EQ(loadSession(store)->refresh_token, "stored-refresh");
    ASSERT_NE(mainWindow(), nullptr);
    EXPECT_TRUE(mainWindow()->isVisible());
    controller.reset();
  }
}

TEST_F(AppControllerLifecycle, AnswerThatAsksForAPasswordShowsTheSetPasswordStep) {
  ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
  QJsonObject data = QJsonDocument::fromJson(tokensJson("n-a", "n-r")).object();
  // The answer is an ordinary successful one with a full token pair, and this flag alone changes
  // the outcome. It is added to the parsed object so that the other fields stay as tokensJson
  // makes them.
  data.insert("need_set_password", true);
  routeRefresh(QJsonDocument(data).toJson(QJsonDocument::Compact));

  AppController& app = makeController();
  app.start();
  ASSERT_TRUE(TestPeer::waitFor([&] { return app.loginWindow() && app.loginWindow()->isSetPasswordPage(); }));
  EXPECT_EQ(mainEntries, 0);
  // Although the refresh succeeded, neither the old nor the new tokens count as a session while
  // the password step is open. The stored session is gone too.
  EXPECT_FALSE(loadSession(store));
  EXPECT_FALSE(app.session());
}

TEST_F(AppControllerLifecycle, KickOutShowsTheReasonsNoticeAndKeepsTheAccountInTheSwitcher) {
  struct Case {
    int reason;
    QString key;
  };
  // Each reason is paired with the text key the login page must show. Reason 6 shows no notice at
  // all, and reason 0 falls back to the text for error 2001.
  const Case cases[] = {{1, "kick.same_platform"}, {3, "kick.password_changed"}, {6, ""}, {0, "error.2001"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    mainEntries = 0;
    loginEntries = 0;
    ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
    routeRefresh(tokensJson("a2", "r2"));
    // The list of authentications grows over all rounds. Counting before the start and waiting for
    // more ensures that this round's connection has authenticated; otherwise the kick-out below
    // could be sent before there is a connection to receive it.
    const size_t authsBefore = authTokens().size();
    AppController& app = makeController();
    app.start();
    ASSERT_TRUE(waitMain());
    ASSERT_TRUE(TestPeer::waitFor([&] { return authTokens().size() > authsBefore; }, 8000));

    ASSERT_TRUE(frames.kickOut(c.reason));
    ASSERT_TRUE(waitLogin());
    EXPECT_EQ(lastLoginKey, c.key);
    // The device name fills a placeholder in the translated text. An empty key must give an empty
    // notice, so it is not passed to the translator.
    const QString expected =
        c.key.isEmpty() ? QString() : i18n.tr(c.key, {{QStringLiteral("device"), QStringLiteral("Windows")}});
    EXPECT_EQ(app.loginWindow()->noticeText(), expected);
    if (c.reason == 1) {
      EXPECT_TRUE(expected.contains("Windows"));
    }
    EXPECT_EQ(mainWindow(), nullptr);
    EXPECT_EQ(engineHost(), nullptr);
    // The session is erased so that the next start does not resume it, while the account's entry
    // in the saved list stays for the switcher.
    EXPECT_FALSE(loadSession(store));
    ASSERT_EQ(loadSavedAccounts(store).size(), 1);
    EXPECT_EQ(loadSavedAccounts(store).front().user_id, "10001");
    // Kick-out sends nothing to the server.
    EXPECT_TRUE(peer.requestsTo("/v1/auth/logout").isEmpty());
    controller.reset();
    // Sent after the controller is gone to show that a late kick-out finds no listener and does no
    // harm. Its result is ignored because there may be no connection to deliver it.
    frames.kickOut(0);  // nothing listens any more
  }
}

TEST_F(AppControllerLifecycle, OneRejectedRequestRefreshesOnceAndTheEngineGetsTheNewToken) {
  ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
  routeRefresh(tokensJson("first", "r1"));
  AppController& app = makeController();
  app.start();
  ASSERT_TRUE(waitMain());
  // Exactly one authentication is the baseline here. The wait for two further down then means a
  // reconnection made after the token changed.
  ASSERT_TRUE(TestPeer::waitFor([&] { return authTokens().size() == 1; }, 8000));

  routeRefresh(tokensJson("second", "r2"));
  peer.clearRequests();
  // This handler would answer a refresh with 1005, so the test relies on the route set above
  // taking precedence for that path. The probe is accepted only with the second token: sent with
  // "first" it gets 2001, which triggers the refresh, and the repeat with "second" gets 0.
  peer.setHandler([](const PeerRequest& request) {
    if (request.path != "/v1/probe") return PeerResponse::envelope(1005);
    return request.header("authorization") == "Bearer second" ? PeerResponse::envelope(0, R"({"ok":true})")
                                                              : PeerResponse::envelope(2001);
  });
  // The value -100 means that no result has arrived yet. The callback writes to this local by
  // reference, so the test has to wait for it before leaving the scope.
  int code = -100;
  app.api().request("GET", QStringLiteral("/v1/probe"), {}, [&](const ApiResult& result) { code = result.code; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != -100; }, 8000));
  EXPECT_EQ(code, 0);
  // The request log was cleared after the start, so the refresh made while starting is not counted
  // here.
  EXPECT_EQ(peer.requestsTo("/v1/auth/refresh").size(), 1);
  EXPECT_EQ(loadSession(store)->access_token, "second");

  // The engine holds the new token: its next authentication uses it.
  peer.dropWebSockets();
  ASSERT_TRUE(TestPeer::waitFor([&] { return authTokens().size() >= 2; }, 15000));
  EXPECT_EQ(authTokens().back(), "second");
}

TEST_F(AppControllerLifecycle, ExpiredSessionEndsOnTheLoginPageWithTheKeepersReason) {
  ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
  routeRefresh(tokensJson("first", "r1"));
  AppController& app = makeController();
  app.start();
  ASSERT_TRUE(waitMain());

  routeRefresh("null", 2002);
  // Asks for a renewal at once instead of waiting for the token to near its end. The route was
  // changed to refuse just before, so this is the first refused refresh of a session already
  // running.
  ofAccount(&Account::tokenKeeper)->refreshNow();
  ASSERT_TRUE(waitLogin());
  EXPECT_EQ(lastLoginKey, "error.2002");
  EXPECT_EQ(app.loginWindow()->noticeText(), i18n.tr("error.2002"));
  EXPECT_FALSE(loadSession(store));
  EXPECT_TRUE(loadSavedAccounts(store).isEmpty());
  // The keeper goes with the account, so nothing is left that could try to renew the ended
  // session.
  EXPECT_EQ(ofAccount(&Account::tokenKeeper), nullptr);
}

TEST_F(AppControllerLifecycle, LogoutRevokesForgetsAndWipesHistoryOnlyWhenNotKept) {
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    mainEntries = 0;
    loginEntries = 0;
    // The choice is stored per user id and has to be written before the logout that reads it.
    QSettings().setValue("history/keep_10001", keep);
    ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
    routeRefresh(tokensJson("live-access", "r2"));
    const size_t authsBefore = authTokens().size();
    AppController& app = makeController();
    app.start();
    ASSERT_TRUE(waitMain());
    ASSERT_TRUE(TestPeer::waitFor([&] { return authTokens().size() > authsBefore; }, 8000));
    const QString dbPath = engineHost()->dbPath();
    ASSERT_TRUE(frames.pushMessage(frames.makeIncoming("p_20002", "20002", "hello")));
    // The message must be in the store before the logout. Without this wait its absence afterwards
    // could just mean that it was never written.
    ASSERT_TRUE(TestPeer::waitFor(
        [&] { return engineHost()->store()->latestMessage("p_20002").has_value(); }, 8000));
    peer.clearRequests();

    // Logging out from the window asks first; the confirmation's logout button leaves the account.
    mainWindow()->confirmLogout(mainWindow());
    auto* confirm = mainWindow()->findChild<QPushButton*>(QStringLiteral("logoutConfirmButton"));
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    ASSERT_TRUE(waitLogin());
    EXPECT_EQ(lastLoginKey, "");
    EXPECT_EQ(mainWindow(), nullptr);
    EXPECT_FALSE(loadSession(store));
    EXPECT_TRUE(loadSavedAccounts(store).isEmpty());
    EXPECT_TRUE(app.api().bearerToken().isEmpty());

    // The server was told, with the token of the session that ended.
    ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/auth/logout").isEmpty(); }));
    const PeerRequest revoke = peer.requestsTo("/v1/auth/logout").front();
    EXPECT_EQ(revoke.body, "{}");
    // The client's own bearer token is already empty at this point, yet the request carries the
    // token of the ended session. It therefore has to be given that token before the client is
    // cleared.
    EXPECT_EQ(revoke.header("authorization"), "Bearer live-access");

    MessageStore reopened;
    ASSERT_TRUE(reopened.open(dbPath.toStdString()));
    EXPECT_EQ(reopened.latestMessage("p_20002").has_value(), keep);
    controller.reset();
    // Removes the history kept by the first round. If it stayed, the second round's wait for the
    // message would be met at once by the old copy.
    QDir(dir.filePath("data")).removeRecursively();
  }
}

TEST_F(AppControllerLifecycle, SwitchingAndAddingAccountsWithTwoSavedSessions) {
  ASSERT_TRUE(twoSavedSessions());

  AppController& app = makeController();
  app.start();
  ASSERT_TRUE(waitMain());
  EXPECT_EQ(app.session()->user_id, "10002");
  EXPECT_EQ(mainWindow()->selfName(), "Bob");

  app.switchAccount("10002");  // the signed-in account: nothing happens
  EXPECT_EQ(mainEntries, 1);
  app.switchAccount("10003");  // no saved copy: nothing happens
  EXPECT_EQ(app.session()->user_id, "10002");

  app.switchAccount("10001");
  // The argument is the total number of main window entries: one from the start and one from this
  // switch. The two calls above must not have added any.
  ASSERT_TRUE(waitMain(2));
  EXPECT_EQ(app.session()->user_id, "10001");
  // Proves that Ann's own refresh token was used for the switch and not Bob's, as the peer builds
  // the access token from the one it receives.
  EXPECT_EQ(app.session()->access_token, "ann-refresh-access");
  EXPECT_EQ(mainWindow()->selfName(), "Ann");
  EXPECT_EQ(loadSession(store)->user_id, "10001");

  app.addAccount();
  ASSERT_TRUE(waitLogin());
  EXPECT_EQ(mainWindow(), nullptr);
  EXPECT_FALSE(loadSession(store));
  EXPECT_EQ(loadSavedAccounts(store).size(), 2);
  // Ann was the account in use, and she stands first in the list after leaving. Adding an account
  // ends her session here without revoking it at the server, so she can be switched back to.
  EXPECT_EQ(loadSavedAccounts(store).front().user_id, "10001");
  EXPECT_TRUE(peer.requestsTo("/v1/auth/logout").isEmpty());
}

TEST_F(AppControllerLifecycle, LogoutWhileAMessageBoxIsOpenClosesTheBoxFirst) {
  ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
  routeRefresh(tokensJson("a2", "r2"));
  AppController& app = makeController();
  app.start();
  ASSERT_TRUE(waitMain());

  // The box is a child of the main window and is destroyed with it. QPointer turns null at that
  // moment, which lets the test observe the deletion without touching a dead object.
  QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Information, "t", "open", QMessageBox::Ok, mainWindow());
  bool logoutRanInsideTheBox = false;
  // A zero timer fires only once an event loop runs, and the first one to run is the box's own
  // inside exec(). The logout is thus requested while exec() is still on the stack.
  QTimer::singleShot(0, [&] {
    app.logout(QString());
    logoutRanInsideTheBox = loginEntries > 0;
  });
  box->exec();
  // Had the login page been entered inside the nested loop, the main window and the box would have
  // been torn down beneath the running exec(). The logout has to close the box, let exec() return,
  // and only then go on.
  EXPECT_FALSE(logoutRanInsideTheBox);
  ASSERT_TRUE(waitLogin());
  EXPECT_TRUE(box.isNull());  // it went with the main window, after it had closed
  EXPECT_EQ(mainWindow(), nullptr);
  EXPECT_FALSE(loadSession(store));
}

TEST_F(AppControllerLifecycle, DialogThatRefusesToCloseDoesNotHoldTheLogoutForever) {
  ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
  routeRefresh(tokensJson("a2", "r2"));
  AppController& app = makeController();
  app.start();
  ASSERT_TRUE(waitMain());

  // A modal window that ignores every close request.
  class Stubborn : public QWidget {
   public:
    using QWidget::QWidget;

   protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
  };
  auto* stubborn = new Stubborn(mainWindow(), Qt::Window);
  stubborn->setWindowModality(Qt::ApplicationModal);
  stubborn->show();
  // Checks the precondition: the logout must meet an open modal window. Unlike a message box, this
  // one stays open when asked to close, so a logout that waited for it without limit would never
  // reach the login page.
  ASSERT_EQ(QApplication::activeModalWidget(), stubborn);

  app.logout(QString());
  ASSERT_TRUE(waitLogin());
  EXPECT_EQ(mainWindow(), nullptr);
}

TEST_F(AppControllerLifecycle, LanguageChosenOnTheLoginPageSavesTheDraftAndAsksForARelaunch) {
  AppController& app = makeController();
  app.start();
  ASSERT_TRUE(waitLogin());
  ASSERT_NE(app.loginWindow(), nullptr);
  app.loginWindow()->showFormPage(true);
  app.loginWindow()->accountField()->setText("alice");
  // The user had moved the window away from where it first opened.
  const QPoint place(240, 180);
  app.loginWindow()->move(place);
  // Copied before the language is chosen, so that the stored draft can be compared as a whole with
  // what the page held.
  const LoginDraft typed = app.loginWindow()->draft();

  app.onLoginLanguageChosen("de");
  // The controller only records the wish to restart. Nothing is relaunched in the test, which
  // plays the relaunched program with a second controller below.
  EXPECT_TRUE(app.restartRequested());
  EXPECT_EQ(savedUiLanguage(), "de");
  QSettings settings;
  const auto draft = takeLoginDraft(settings, QDateTime::currentMSecsSinceEpoch());
  ASSERT_TRUE(draft);
  EXPECT_EQ(*draft, typed);
  EXPECT_EQ(draft->account, "alice");
  EXPECT_EQ(draft->window_pos, std::optional<QPoint>(place));

  // The relaunched program opens its window where the window stood.
  saveLoginDraft(settings, *draft, QDateTime::currentMSecsSinceEpoch());
  controller.reset();
  AppController& again = makeController();
  again.start();
  ASSERT_TRUE(waitLogin());
  ASSERT_NE(again.loginWindow(), nullptr);
  EXPECT_EQ(again.loginWindow()->pos(), place);
  EXPECT_EQ(again.loginWindow()->accountField()->text(), "alice");
}

TEST_F(AppControllerLifecycle, LoginResultWithoutAUsableUserIdIsRefused) {
  AppController& app = makeController();
  app.start();
  ASSERT_TRUE(waitLogin());
  // The user id names the account's folder under the data directory, as in data/10001. An id with
  // path parts in it would lead out of that directory, so it must be refused before any folder or
  // session is made from it.
  LoginInfo info = LoginInfo::fromJson(tokensJson("x", "y", "../evil", "Eve"));
  app.onLoggedIn(info, QString());
  EXPECT_EQ(mainEntries, 0);
  EXPECT_EQ(lastLoginKey, "error.1003");
  EXPECT_FALSE(loadSession(store));
}

TEST_F(AppControllerLifecycle, UnopenableLocalStoreStillOpensTheMainWindowAndSaysSoOnce) {
  // The account folder's place is taken by a file, so the store cannot be created.
  QDir().mkpath(dir.filePath("data"));
  QFile blocker(dir.filePath("data/10001"));
  // Opening for writing creates the file, and a directory of the same name can then no longer be
  // made. The file stays for the whole test, so the second sign-in meets the same obstacle.
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
  routeRefresh(tokensJson("a2", "r2"));

  AppController& app = makeController();
  app.start();
  ASSERT_TRUE(waitMain());
  ASSERT_NE(mainWindow(), nullptr);
  EXPECT_TRUE(mainWindow()->isVisible());
  const QString notice = mainWindow()->noticeText();
  EXPECT_FALSE(notice.isEmpty());

  // Shown once per run: the next entry into the account says nothing more.
  app.switchAccount("10001");
  app.logout(QString());
  ASSERT_TRUE(waitLogin());
  app.onLoggedIn(LoginInfo::fromJson(tokensJson("b", "c", "10001", "Ann")), QString());
  ASSERT_TRUE(waitMain(2));
  // The store still cannot be opened at this second entry, so an empty notice shows that the
  // message was held back and not that the cause went away.
  EXPECT_TRUE(mainWindow()->noticeText().isEmpty());
}

TEST_F(AppControllerLifecycle, ADamagedStoreAndAFullDiskAreToldInTheMainWindowOnce) {
  // Damage found at the start: the file is set aside and the history fetched again.
  QDir().mkpath(dir.filePath("data/10001"));
  {
    QFile junk(dir.filePath("data/10001/pellumo.db"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // Eight kilobytes of the same letter are not a database, so opening the store has to fail on
    // its content. The inner scope closes the file before the controller comes to it.
    junk.write(QByteArray(8192, 'x'));
  }
  testing::FailingWrites disk;  // the store opens through it
  ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
  routeRefresh(tokensJson("a2", "r2"));
  startOnline();
  const QString rebuilt = i18n.tr(QStringLiteral("app.storage_rebuilt"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return mainWindow()->noticeText().contains(rebuilt); }));
  // Nothing could be read from the damaged file: what it kept only here is told as lost.
  EXPECT_TRUE(mainWindow()->noticeText().contains(i18n.tr(QStringLiteral("app.storage_rebuilt_lost"))));

  // The disk fills up while messages arrive.
  disk.setFailing(true);
  const QString full = i18n.tr(QStringLiteral("app.storage_full"));
  ASSERT_TRUE(frames.pushMessage(frames.makeIncoming(kChat.toStdString(), "20002", "no room")));
  ASSERT_TRUE(TestPeer::waitFor([&] { return mainWindow()->noticeText().contains(full); }));
  // The count of refused writes is read after the first notice. When it rises again, the second
  // message has been tried and refused, so the check for a single notice is not made too early.
  const int refused = testing::FailingWrites::refused();
  ASSERT_TRUE(frames.pushMessage(frames.makeIncoming(kChat.toStdString(), "20002", "still no room")));
  ASSERT_TRUE(TestPeer::waitFor([&] { return testing::FailingWrites::refused() > refused; }));
  // Leaves time for a wrongly repeated notice to appear before the texts are counted.
  QTest::qWait(200);
  EXPECT_EQ(mainWindow()->noticeText().count(full), 1);
  // Notices are collected and do not replace one another: the one about the rebuilt store is still
  // there, once, beside the one about the full disk.
  EXPECT_EQ(mainWindow()->noticeText().count(rebuilt), 1);
  disk.setFailing(false);
}

TEST_F(AppControllerLifecycle, TheDiskFullNoticeGoesOnceMessagesAreSavedAgain) {
  testing::FailingWrites disk;  // the store opens through it
  ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
  routeRefresh(tokensJson("a2", "r2"));
  startOnline();
  // An unrelated notice has to be present so that taking back the disk notice can be told apart
  // from clearing them all.
  mainWindow()->addNotice(QStringLiteral("another notice"));

  disk.setFailing(true);
  const QString full = i18n.tr(QStringLiteral("app.storage_full"));
  ASSERT_TRUE(frames.pushMessage(frames.makeIncoming(kChat.toStdString(), "20002", "no room")));
  ASSERT_TRUE(TestPeer::waitFor([&] { return mainWindow()->noticeText().contains(full); }));

  // Space came back: the next message is saved and the notice goes; the other one stays.
  disk.setFailing(false);
  ASSERT_TRUE(frames.pushMessage(frames.makeIncoming(kChat.toStdString(), "20002", "room again")));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !mainWindow()->noticeText().contains(full); }));
  // The comparison is exact, so the removal may leave neither a stray separator nor a blank line
  // behind.
  EXPECT_EQ(mainWindow()->noticeText(), QStringLiteral("another notice"));
  EXPECT_TRUE(mainWindow()->findChild<QLabel*>(QStringLiteral("mainNotice"))->isVisibleTo(mainWindow()));

  // Full again, it is told again.
  disk.setFailing(true);
  // The notice must come back after it was withdrawn. Telling it once applies to one spell of a
  // full disk, not to the whole run.
  ASSERT_TRUE(frames.pushMessage(frames.makeIncoming(kChat.toStdString(), "20002", "full again")));
  ASSERT_TRUE(TestPeer::waitFor([&] { return mainWindow()->noticeText().contains(full); }));
  disk.setFailing(false);
}

// While the disk is full, the sync whose answer cannot be stored waits longer each time instead of
// asking again with every list refresh, and the log tells the failure once; a write that reaches
// the file again starts it at once.
TEST_F(AppControllerLifecycle, AFullDiskHoldsTheSyncBackAndIsLoggedOnceUntilAWriteSucceeds) {
  testing::FailingWrites disk;  // the store opens through it
  peer.route("GET", "/v1/conversations",
             PeerResponse::envelope(0, R"({"conversations":[{"conv_id":"s_10001_20002","conv_type":1,"version":1}],)"
                                       R"("has_more":false})"));
  // With the history kept, the peer can still hand out the second message after its push could not
  // be stored. The last wait of this test depends on that.
  frames.setKeepHistory(true);
  ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
  routeRefresh(tokensJson("a2", "r2"));
  startOnline();
  MessageStore* messages = engineHost()->store();
  const std::string chat = kChat.toStdString();
  ASSERT_TRUE(frames.pushMessage(frames.makeIncoming(chat, "20002", "stored")));
  ASSERT_TRUE(TestPeer::waitFor([&] { return messages->maxSeqOf(chat) == 1; }));
  // The condition is never true, so this is a plain pause of 500 ms. It lets the syncs that belong
  // to the start finish before the count is taken.
  TestPeer::waitFor([] { return false; }, 500);

  LogCapture log;
  const auto failureLines = [] {
    // The filter looks for the log message word for word. Changing the wording where it is logged
    // makes this count zero.
    return int(LogCapture::lines().filter(QStringLiteral("本机库写入失败")).size());
  };
  disk.setFailing(true);
  const int syncsBefore = frames.count(v1::CMD_SYNC);
  ASSERT_TRUE(frames.pushMessage(frames.makeIncoming(chat, "20002", "no room")));
  TestPeer::waitFor([] { return false; }, 6000);
  // The waits add up: after a first sync, repeats fall at about 1 s and 3 s, and the next at about
  // 7 s is already past the 6 s watched. That makes about three, and the limit of four leaves one
  // to spare.
  const int syncs = frames.count(v1::CMD_SYNC) - syncsBefore;
  // Waits of about 1, 2 and 4 s: a few requests in 6 s, never one per list refresh.
  EXPECT_GE(syncs, 1);
  EXPECT_LE(syncs, 4);
  EXPECT_EQ(failureLines(), 1);
  // The refused message must not advance the highest stored sequence number, or the gap would no
  // longer be seen and the message never fetched.
  EXPECT_EQ(messages->maxSeqOf(chat), 1u);

  // Room again: the next message is written, and what could not be stored comes at once.
  disk.setFailing(false);
  ASSERT_TRUE(frames.pushMessage(frames.makeIncoming(chat, "20002", "room again")));
  // A highest number of 3 alone would be met by the new push. Message 2 was pushed while the disk
  // was full, so finding it shows that the sync ran again and closed the gap.
  EXPECT_TRUE(TestPeer::waitFor([&] { return messages->maxSeqOf(chat) == 3 && messages->message(chat, 2).has_value(); }, 2000));
  EXPECT_EQ(LogCapture::lines().filter(QStringLiteral("本机库又能写入了")).size(), 1);
  EXPECT_EQ(failureLines(), 1);
}

TEST_F(AppControllerLifecycle, SignInThatCannotBeStoredIsEnteredAndReported) {
  // The credential folder's place is taken by a file, so nothing can be written there.
  QFile blocker(dir.filePath("credentials"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();

  AppController& app = makeController();
  app.start();
  ASSERT_TRUE(waitLogin());
  // The sign-in goes on without a stored session: it holds for this run only, and the notice in
  // the main window tells the user that something went wrong.
  app.onLoggedIn(LoginInfo::fromJson(tokensJson("x", "y", "10001", "Ann")), QString());
  ASSERT_TRUE(waitMain());
  EXPECT_TRUE(mainWindow()->isVisible());
  EXPECT_FALSE(mainWindow()->noticeText().isEmpty());
  EXPECT_FALSE(loadSession(store));
}

TEST_F(AppControllerLifecycle, TitleChangeJustBeforeLogoutStillWritesTheTitleSnapshot) {
  const QString dbPath = signedInWithANameLearnt();
  ASSERT_FALSE(dbPath.isEmpty());
  // Taken before the logout, since the title cache belongs to the account and cannot be asked
  // afterwards.
  const QByteArray expected = titleCache()->snapshot();
  ASSERT_FALSE(expected.isEmpty());
  // Nothing has been written yet. The snapshot found after the logout was therefore written by the
  // logout itself and not by an earlier save.
  ASSERT_TRUE(engineHost()->store()->meta("offline_cache").empty());
  EXPECT_EQ(titlesKeptAtLogout(dbPath), expected.toStdString());
}

TEST_F(AppControllerLifecycle, TitleChangeJustBeforeQuitStillWritesTheTitleSnapshot) {
  const QString dbPath = signedInWithANameLearnt();
  ASSERT_FALSE(dbPath.isEmpty());
  const QByteArray expected = titleCache()->snapshot();
  ASSERT_TRUE(engineHost()->store()->meta("offline_cache").empty());
  // The controller is gone before the file is opened again, so what is read below is what its
  // teardown left on disk.
  resetController();
  MessageStore reopened;
  ASSERT_TRUE(reopened.open(dbPath.toStdString()));
  EXPECT_EQ(reopened.meta("offline_cache"), expected.toStdString());
}

// What the titles learnt just before a switch is kept with the account it was learnt in, and only there.
TEST_F(AppControllerLifecycle, TitleChangeJustBeforeAnAccountSwitchIsStoredInTheAccountLeft) {
  ASSERT_TRUE(twoSavedSessions());
  AppController& app = makeController();
  app.start();
  ASSERT_TRUE(waitMain());
  ASSERT_EQ(app.session()->user_id, "10002");
  const QString bobPath = engineHost()->dbPath();
  titleCache()->addUnknownUser("20077", "learnt-by-bob");
  const QByteArray expected = titleCache()->snapshot();
  // Guards the checks below: if the name were not in the snapshot, its absence from Ann's store
  // would prove nothing.
  ASSERT_TRUE(expected.contains("learnt-by-bob"));

  app.switchAccount("10001");
  ASSERT_TRUE(waitMain(2));
  const QString annPath = engineHost()->dbPath();
  ASSERT_NE(annPath, bobPath);
  // Looked at while Ann is signed in and again after the controller has gone, because closing her
  // account can write a snapshot as well. Bob's name must be in neither.
  EXPECT_FALSE(QByteArray::fromStdString(engineHost()->store()->meta("offline_cache")).contains("learnt-by-bob"));
  resetController();
  MessageStore bob;
  ASSERT_TRUE(bob.open(bobPath.toStdString()));
  EXPECT_EQ(bob.meta("offline_cache"), expected.toStdString());
  MessageStore ann;
  ASSERT_TRUE(ann.open(annPath.toStdString()));
  EXPECT_FALSE(QByteArray::fromStdString(ann.meta("offline_cache")).contains("learnt-by-bob"));
}

// A change of names that leaves the snapshot as it was stored writes nothing.
TEST_F(AppControllerLifecycle, AnUnchangedTitleSnapshotIsNotWrittenAgain) {
  const QString dbPath = signedInWithANameLearnt();
  ASSERT_FALSE(dbPath.isEmpty());
  // Here the snapshot is stored without any logout, some time after the change, hence the generous
  // limit.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !engineHost()->store()->meta("offline_cache").empty(); }, 20000));
  // Marks a later write: nothing has changed since the snapshot was stored.
  ASSERT_TRUE(engineHost()->store()->setMeta("offline_cache", "stored before"));
  emit titleCache()->changed();
  EXPECT_EQ(titlesKeptAtLogout(dbPath), "stored before");
}

// Reminders and local tips are written a moment after a change, off the GUI thread: the ones set
// just before quitting are still written on the way out.
TEST_F(AppControllerLifecycle, RemindersAndTipsSetJustBeforeQuitAreStillStored) {
  const QString dbPath = signedInWithANameLearnt();
  ASSERT_FALSE(dbPath.isEmpty());
  ASSERT_NE(chats(), nullptr);
  MessageReminders* reminders = chats()->messageReminders();
  LocalTips* tips = account()->localTips();
  ASSERT_NE(reminders, nullptr);
  ASSERT_NE(tips, nullptr);
  const QString tipsPath = tips->path();
  ASSERT_FALSE(tipsPath.isEmpty());

  // One hour ahead (3600 * 1000 ms), so that neither reminder falls due while the test runs.
  const qint64 later = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000;
  ASSERT_TRUE(reminders->add(MessageReminder{QStringLiteral("s_10001_20002"), 7, QStringLiteral("first"), later}));
  // Same conversation and same number 7 as the line before, with another text. The later reminder
  // takes the place of the earlier one, so a single entry with "call back" is expected at the end.
  ASSERT_TRUE(reminders->add(MessageReminder{QStringLiteral("s_10001_20002"), 7, QStringLiteral("call back"), later}));
  const QString tip = tips->add(QStringLiteral("g_1"), QStringLiteral("group.sys.removed_by_you"),
                                {{QStringLiteral("user_ids"), QStringLiteral("20002")}}, 5);
  ASSERT_FALSE(tip.isEmpty());
  EXPECT_TRUE(engineHost()->store()->meta("msg_reminders").empty());  // a moment later, not now
  // Both places are still empty here, which shows that what is read after the reset was written on
  // the way out.
  EXPECT_FALSE(QFile::exists(tipsPath));
  resetController();

  MessageStore reopened;
  ASSERT_TRUE(reopened.open(dbPath.toStdString()));
  const QList<MessageReminder> stored = MessageReminders::parse(reopened.meta("msg_reminders"));
  ASSERT_EQ(stored.size(), 1);
  EXPECT_EQ(stored.first().text, QStringLiteral("call back"));
  // A separate object reads the file back, independent of the account that wrote it. The id
  // returned by add() must survive the trip.
  LocalTips kept;
  kept.load(tipsPath);
  ASSERT_EQ(kept.forConversation(QStringLiteral("g_1")).size(), 1);
  EXPECT_EQ(kept.forConversation(QStringLiteral("g_1")).first().id, tip);
}

TEST_F(AppControllerLifecycle, LinksWaitForTheMainWindowAndTheLatestOneIsKept) {
  AppController& app = makeController();
  QList<QUrl> handled;
  // Set before the start, so the link reaches this function and its arrival can be counted without
  // a dialog opening.
  app.oauthLinkHandler = [&](const QUrl& url) {
    handled.append(url);
    return true;
  };
  app.start();
  ASSERT_TRUE(waitLogin());
  app.openLink(QUrl("pellumo://oauth/authorize?client_id=a"));
  // Only one link is held while nobody is signed in, and a newer one replaces it: of a and b, only
  // b is handed over on entry.
  app.openLink(QUrl("pellumo://oauth/authorize?client_id=b"));
  EXPECT_TRUE(handled.isEmpty());

  LoginInfo info = LoginInfo::fromJson(tokensJson("x", "y", "10001", "Ann"));
  app.onLoggedIn(info, QString());
  ASSERT_TRUE(waitMain());
  ASSERT_EQ(handled.size(), 1);
  EXPECT_EQ(handled.front(), QUrl("pellumo://oauth/authorize?client_id=b"));
  // The held link is cleared once it is handed over. Otherwise it would be opened again at the
  // next entry into the main window.
  EXPECT_FALSE(app.pendingLink().isValid());
  EXPECT_EQ(loadSession(store)->user_id, "10001");
}

TEST_F(AppControllerLifecycle, ClosingTheLoginOrMainWindowQuitsWhenNoTrayIconShows) {
  for (const bool signedIn : {false, true}) {
    SCOPED_TRACE(signedIn);
    if (signedIn) {
      ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
      routeRefresh(tokensJson("a2", "r2"));
    }
    AppController& app = makeController();
    app.start();
    ASSERT_TRUE(signedIn ? waitMain() : waitLogin());
    QWidget* window = signedIn ? static_cast<QWidget*>(mainWindow()) : app.loginWindow();
    ASSERT_NE(window, nullptr);
    if (signedIn) {
      EXPECT_FALSE(mainWindow()->hideOnClose());
    }
    // The close is put off until exec() runs, because a quit asked for before the event loop
    // starts would have no loop to end.
    QTimer::singleShot(0, window, [window] { window->close(); });
    QTimer guard;  // never hang the test
    guard.setSingleShot(true);
    // Code 7 marks that the guard had to end the loop, whereas a quit caused by the closed window
    // gives 0. The result of exec() tells the two apart.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(5000);
    EXPECT_EQ(QApplication::exec(), 0);
    controller.reset();
  }
}

// Whether closing the main window hides it or quits is decided when it closes: a tray that went
// away since the sign-in (its host ended) leaves nothing to bring a hidden window back.
TEST_F(AppControllerLifecycle, ClosingTheMainWindowHidesItOnlyWhileATrayIconShowsAtThatMoment) {
  for (const bool trayAtClose : {true, false}) {
    SCOPED_TRACE(trayAtClose);
    ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
    routeRefresh(tokensJson("a2", "r2"));
    bool trayShows = true;
    AppController& app = makeController();
    // The function captures the variable by reference, so changing trayShows after the sign-in
    // changes what the controller is told when the window closes.
    app.trayIconVisible = [&trayShows] { return trayShows; };
    app.start();
    ASSERT_TRUE(waitMain());
    ASSERT_TRUE(mainWindow()->hideOnClose());
    trayShows = trayAtClose;
    MainWindow* window = mainWindow();
    QTimer::singleShot(0, window, [window] { window->close(); });
    QTimer guard;  // the program runs on when nothing quits it
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    // Where the program must keep running, the guard is the expected end and one second is enough.
    // Where it must quit, the guard is only a safety net and gets five.
    guard.start(trayAtClose ? 1000 : 5000);
    EXPECT_EQ(QApplication::exec(), trayAtClose ? 7 : 0);
    // The window is out of sight in both cases, so visibility alone cannot tell hiding from
    // quitting; the exit code above does.
    EXPECT_FALSE(window->isVisible());
    controller.reset();
    mainEntries = 0;
  }
}

// A second start hands its link to the running program through the single-instance service: the
// hidden main window shows and comes to the front, and the link's dialog opens over it. The main
// window stands where the program put it from its first showing on, so that a dialog opened over
// it right after is never placed by a position the window system has not told yet.
TEST_F(AppControllerLifecycle, ASecondStartShowsTheHiddenMainWindowAndOpensItsLinksDialogOverIt) {
  peer.route("GET", "/v1/oauth/authorize", PeerResponse::envelope(0, R"({"client_id":"c","name":"App"})"));
  ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
  routeRefresh(tokensJson("a2", "r2"));
  AppController& app = makeController();
  app.trayIconVisible = [] { return true; };
  SingleInstance running(dir.filePath(QStringLiteral("single")));
  // With no other instance under this name, tryRun returns false and this object becomes the
  // running one that later starts report to.
  ASSERT_FALSE(running.tryRun(QString(), 500));
  // As the program's entry connects it.
  QObject::connect(&running, &SingleInstance::messageReceived, &app, &AppController::onSingleInstanceMessage);
  app.start();
  ASSERT_TRUE(waitMain());
  MainWindow* window = mainWindow();
  const QRect area = window->screen()->availableGeometry();
  // The centres may differ by 2 pixels in all, which allows for rounding when odd sizes are
  // halved.
  EXPECT_LE((window->frameGeometry().center() - area.center()).manhattanLength(), 2);
  window->close();
  ASSERT_FALSE(window->isVisible());

  const auto secondStart = [this](const QString& message) {
    // The second start runs on another thread because tryRun waits for the running instance, which
    // needs this thread's event loop to answer. Name and message are copied into the task, so it
    // does not depend on locals here.
    return std::async(std::launch::async, [name = dir.filePath(QStringLiteral("single")), message] {
      SingleInstance second(name);
      return second.tryRun(message, 2000);
    });
  };
  std::future<bool> plain = secondStart(QString());
  ASSERT_TRUE(TestPeer::waitFor([&] { return window->isVisible(); }));
  // Asked for only after waitFor has let this thread process events. Calling get() first would
  // block the very loop that has to answer the second start.
  EXPECT_TRUE(plain.get());

  window->close();
  const QString link = QStringLiteral("pellumo://oauth/authorize?client_id=c&redirect_uri=https%3A%2F%2Fapp.example%2Fcb&state=s");
  std::future<bool> withLink = secondStart(link);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !window->findChildren<OAuthDialog*>().isEmpty(); }));
  EXPECT_TRUE(withLink.get());
  EXPECT_TRUE(window->isVisible());
  OAuthDialog* dialog = window->findChildren<OAuthDialog*>().constFirst();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->parentWidget(), window);
  // Centred when it first showed; its content may have made it a little taller since.
  EXPECT_LE((dialog->frameGeometry().center() - window->frameGeometry().center()).manhattanLength(), 40);
  dialog->reject();
}

}  // namespace
}  // namespace pellumo::desktop::test

namespace pellumo::desktop::test {
namespace {

class AppControllerLeaving : public ControllerTest {
 protected:
  // The code's expiry lies 600000 ms, ten minutes, ahead. It cannot run out during a test, so no
  // extra request for a fresh code disturbs the count.
  void routeQr() {
    peer.route("POST", "/v1/auth/qr",
               PeerResponse::envelope(0, QStringLiteral(R"({"qr_id":"q1","qr_text":"pellumo://qr/q1",)"
                                                        R"("poll_token":"p1","expire_ms":%1})")
                                             .arg(QDateTime::currentMSecsSinceEpoch() + 600000)
                                             .toUtf8()));
  }
  [[nodiscard]] int qrRequests() const { return int(peer.requestsTo("/v1/auth/qr").size()); }
};

TEST_F(AppControllerLeaving, KickOutAfterAPasswordSignInAsksForOneQrCode) {
  routeQr();
  AppController& app = makeController();
  app.start();
  ASSERT_TRUE(waitLogin());
  ASSERT_TRUE(TestPeer::waitFor([&] { return qrRequests() == 1; }));
  // The user signs in with the account form.
  app.loginWindow()->showFormPage(true);
  LoginInfo info;
  info.user_id = QStringLiteral("10001");
  info.nickname = QStringLiteral("Ann");
  info.access_token = QStringLiteral("a");
  info.refresh_token = QStringLiteral("r");
  // The tokens are valid for one hour and for one day, so neither runs out in the course of the
  // test.
  info.access_expire_ms = QDateTime::currentMSecsSinceEpoch() + 3'600'000;
  info.refresh_expire_ms = QDateTime::currentMSecsSinceEpoch() + 86'400'000;
  app.onLoggedIn(info, QStringLiteral("secret1"));
  ASSERT_TRUE(waitMain());
  ASSERT_TRUE(TestPeer::waitFor([&] { return !authTokens().empty(); }, 8000));

  ASSERT_TRUE(frames.kickOut(1));
  ASSERT_TRUE(waitLogin(2));
  // The user left the login page on the account form, but the page comes back on the QR step.
  EXPECT_FALSE(app.loginWindow()->isFormPage());
  // Waiting for at least two lets a surplus request through to the exact check below. The pause of
  // 400 ms gives a late one time to arrive: one request for the first showing and one for the
  // second make two.
  ASSERT_TRUE(TestPeer::waitFor([&] { return qrRequests() >= 2; }));
  TestPeer::waitFor([] { return false; }, 400);
  EXPECT_EQ(qrRequests(), 2);
}

TEST_F(AppControllerLeaving, QuittingClosesTheConnectionWithANormalCloseFrame) {
  ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
  routeRefresh(tokensJson("a2", "r2"));
  startOnline();
  ASSERT_TRUE(peer.webSocketCloseCodes().isEmpty());
  controller.reset();  // what leaving the event loop at quit does
  ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.webSocketCloseCodes().isEmpty(); }));
  // 1000 is the WebSocket status for a normal closure. A connection that was simply cut would not
  // deliver a close frame with it.
  EXPECT_EQ(peer.webSocketCloseCodes().first(), 1000);
}

TEST_F(AppControllerLeaving, AccountFilesAreTheOwnersAloneAlsoThoseOfEarlierVersions) {
  // What an earlier version left: readable by everyone.
  const QString account = dir.filePath(QStringLiteral("data/10001"));
  ASSERT_TRUE(QDir().mkpath(account + QStringLiteral("/files")));
  QFile old(account + QStringLiteral("/files/photo.jpg"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.close();
  const auto everyone = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther;
  // The mode is set explicitly after creation, because the process's umask limits what a newly
  // created file gets.
  ASSERT_TRUE(QFile::setPermissions(old.fileName(), everyone));
  // The folder also needs the execute bits, without which its entries could not be reached.
  ASSERT_TRUE(QFile::setPermissions(account, everyone | QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                  QFileDevice::ExeOther));
  // A link out of the folder is not followed.
  QFile outside(dir.filePath(QStringLiteral("outside.txt")));
  ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
  outside.close();
  ASSERT_TRUE(QFile::setPermissions(outside.fileName(), everyone));
  // Changing permissions through a symbolic link acts on its target. The link shows whether the
  // walk over the account folder leaves such entries out.
  ASSERT_TRUE(QFile::link(outside.fileName(), account + QStringLiteral("/link.txt")));

  ASSERT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
  routeRefresh(tokensJson("a2", "r2"));
  startOnline();
  ASSERT_TRUE(frames.pushMessage(frames.makeIncoming("p_20002", "20002", "hello")));
  ASSERT_TRUE(TestPeer::waitFor(
      [&] { return engineHost()->store()->latestMessage("p_20002").has_value(); }, 8000));

  // Qt reports the rights of the current user beside those of the owner. The test owns these
  // files, so both sets appear and both have to be in the expected value.
  const auto ownerOnlyDir = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                            QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
  const auto ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                             QFileDevice::WriteUser;
  int files = 0;
  QDirIterator it(dir.filePath(QStringLiteral("data")), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    const QFileInfo info = it.fileInfo();
    // For a link, the permissions reported are those of its target, which is meant to keep its
    // own.
    if (info.isSymLink()) continue;
    SCOPED_TRACE(info.filePath().toStdString());
    if (info.isDir()) {
      EXPECT_EQ(info.permissions(), ownerOnlyDir);
    } else {
      ++files;
      EXPECT_EQ(info.permissions(), ownerOnlyFile);
    }
  }
  EXPECT_TRUE(QFile::exists(account + QStringLiteral("/pellumo.db")));
  // Makes sure the loop did look at files: at least the database and the old photo have to be
  // among them.
  EXPECT_GE(files, 2);
  // The iterator lists what lies below the data folder but not the folder itself, so it is checked
  // on its own.
  EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("data"))).permissions(), ownerOnlyDir);
  EXPECT_EQ(QFile::permissions(outside.fileName()), everyone | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

}  // namespace
}  // namespace pellumo::desktop::test
