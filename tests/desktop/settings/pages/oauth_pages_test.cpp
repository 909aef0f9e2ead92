// The consent dialog and the authorised apps section against the local peer.
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <ctime>

#include "desktop/settings/oauth_client.h"
#include "desktop/settings/pages/oauth_dialog.h"
#include "desktop/settings/pages/oauth_grants_section.h"
#include "desktop/ui/i18n.h"
#include "desktop/ui/theme_palette.h"
#include "tests/support/gallery_theme.h"
#include "tests/desktop/settings/pages/settings_pages_test_support.h"

namespace pellumo::desktop::test {
namespace {

using pellumo::testing::TestPeer;

// Drives the consent dialog and the grants section through real requests to the local peer and
// checks what they show, what they post and which addresses they hand on. The fixture's helpers
// set the GET reply that loads the application and the POST reply that answers Allow, then open a
// dialog whose openUrlRequested signals collect in one list. Dialogs delete themselves on close,
// so tests that outlive one hold it through a QPointer and poll until it is gone. Routes must be
// set before the dialog or the action that uses them.
const OAuthRequest kOAuthRequest{QStringLiteral("notes-app"), QStringLiteral("https://notes.example/cb?x=1"),
                            QStringLiteral("st 1")};
// The refusal keeps the query the address already had, appends the error with an ampersand, and
// percent-encodes the state, so "st 1" becomes st%201.
const QUrl kRefusal(QStringLiteral("https://notes.example/cb?x=1&error=access_denied&state=st%201"));

// True once the closed dialog is deleted (deletions run here, outside any event loop).
bool gone(const QPointer<OAuthDialog>& dialog) {
  // Closing posts a DeferredDelete event, which plain event processing leaves pending when no
  // event loop is running. Naming the event type delivers it, for whichever object it is meant,
  // and the QPointer then turns null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return dialog.isNull();
}

class OAuthPagesTest : public SettingsPagesTest {
 protected:
  void SetUp() override {
    SettingsPagesTest::SetUp();
    client = std::make_unique<OAuthClient>(*api);
  }
  // Sets the GET reply that a dialog loads its application from. A delay keeps the dialog in its
  // loading state for that long.
  void routeApp(const QByteArray& json = R"({"client_id":"notes-app","name":"Notes","authorized":false})",
                int delayMs = 0) {
    PeerResponse response = ok(json);
    response.delayMs = delayMs;
    peer.route("GET", "/v1/oauth/authorize", response);
  }
  // Sets the reply to Allow. It shares its path with the load and differs in the method; a code
  // other than 0 makes it a server error.
  void routeAllow(const QByteArray& json, int code = 0, int delayMs = 0) {
    PeerResponse response = PeerResponse::envelope(code, json);
    response.delayMs = delayMs;
    peer.route("POST", "/v1/oauth/authorize", response);
  }
  // A shown dialog whose application has loaded, with its emitted addresses recorded.
  OAuthDialog* openLoaded(const OAuthRequest& request = kOAuthRequest) {
    auto* dialog = new OAuthDialog(*client, request, i18n());
    // Once closed, the dialog deletes itself, so a caller must not use the returned pointer after
    // that without a guard.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The list belongs to the fixture, so addresses from several dialogs in one test add up unless
    // the test clears it.
    QObject::connect(dialog, &OAuthDialog::openUrlRequested, [this](const QUrl& url) { emitted.append(url); });
    dialog->show();
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_TRUE(TestPeer::waitFor([dialog] { return dialog->allowEnabled(); }));
    return dialog;
  }
  int allowPosts() const {
    int count = 0;
    // The load goes to the same path with GET, so the method is compared; a match adds 1 and a
    // mismatch 0.
    for (const auto& request : peer.requestsTo("/v1/oauth/authorize")) count += request.method == "POST";
    return count;
  }
  std::unique_ptr<OAuthClient> client;
  QList<QUrl> emitted;
};

TEST_F(OAuthPagesTest, TheLoadedAppShowsItsNameRequestAndTile) {
  // An empty name falls back to the client id of the request. The tile takes the first character
  // that is not a space and keeps a surrogate pair whole, so "  😀 Smile" gives the emoji and not
  // half of it. A reply without the authorized field counts as not yet authorised.
  const struct {
    QByteArray json;
    QString name;
    QString tile;
    const char* allowKey;
  } cases[] = {
      {R"({"name":"Notes","authorized":false})", QStringLiteral("Notes"), QStringLiteral("N"), "oauth.allow"},
      {R"({"name":"","authorized":true})", QStringLiteral("notes-app"), QStringLiteral("n"), "oauth.continue"},
      {R"({"name":"  \ud83d\ude00 Smile"})", QStringLiteral("  \U0001F600 Smile"), QStringLiteral("\U0001F600"),
       "oauth.allow"},
      {R"({"name":"<b>Bold</b>"})", QStringLiteral("<b>Bold</b>"), QStringLiteral("<"), "oauth.allow"},
  };
  for (const auto& c : cases) {
    routeApp(c.json);
    OAuthDialog* dialog = openLoaded();
    EXPECT_EQ(dialog->appName(), c.name);
    EXPECT_EQ(dialog->tileText(), c.tile);
    EXPECT_EQ(dialog->requestLineText(), i18n().tr(QStringLiteral("oauth.request"), {{QStringLiteral("app"), c.name}}));
    EXPECT_EQ(dialog->allowText(), tr(c.allowKey));
    // QLabel guesses the format by default and would render <b>Bold</b> as bold text, hiding what
    // the application really calls itself.
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("contactName"))->textFormat(), Qt::PlainText);
    dialog->close();
  }
}

TEST_F(OAuthPagesTest, AllowTwiceSendsOneRequestAndHandsOnTheRedirectOnce) {
  routeApp();
  // The 200 ms delay keeps the POST running while the second Allow and the Deny below come in.
  routeAllow(R"({"redirect_url":"https://notes.example/cb?code=7"})", 0, 200);
  QPointer<OAuthDialog> dialog = openLoaded();
  auto* allow = dialog->findChild<QPushButton*>(QStringLiteral("primaryButton"));
  allow->click();
  // A direct call gets past a disabled button, so this tests the check inside allow() itself.
  dialog->allow();
  dialog->deny();  // ignored while the request runs
  ASSERT_TRUE(TestPeer::waitFor([&] { return gone(dialog); }));
  EXPECT_EQ(allowPosts(), 1);
  // Comparing the whole list also shows that the ignored Deny added no refusal.
  EXPECT_EQ(emitted, QList<QUrl>{QUrl(QStringLiteral("https://notes.example/cb?code=7"))});
}

TEST_F(OAuthPagesTest, EscapeBeforeTheLoadSendsNowhereAndAfterItSendsTheRefusalOnce) {
  // The 400 ms delay makes sure Escape comes before the application has loaded. The dialog is
  // built by hand because openLoaded() would wait for the load.
  routeApp(R"({"name":"Notes"})", 400);
  auto* early = new OAuthDialog(*client, kOAuthRequest, i18n());
  early->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(early, &OAuthDialog::openUrlRequested, [this](const QUrl& url) { emitted.append(url); });
  early->show();
  QPointer<OAuthDialog> earlyGuard(early);
  QTest::keyClick(early, Qt::Key_Escape);
  ASSERT_TRUE(TestPeer::waitFor([&] { return gone(earlyGuard); }));
  // Until the application has loaded, closing the dialog sends no refusal to the address in the
  // request.
  EXPECT_TRUE(emitted.isEmpty());

  routeApp();
  QPointer<OAuthDialog> dialog = openLoaded();
  QTest::keyClick(dialog.data(), Qt::Key_Escape);
  ASSERT_TRUE(TestPeer::waitFor([&] { return gone(dialog); }));
  EXPECT_EQ(emitted, QList<QUrl>{kRefusal});
}

TEST_F(OAuthPagesTest, EnterDoesNotConsent) {
  routeApp();
  QPointer<OAuthDialog> dialog = openLoaded();
  dialog->activateWindow();
  // Return must not act as Allow: the dialog closes with the refusal, just as it does on Escape.
  QTest::keyClick(dialog.data(), Qt::Key_Return);
  ASSERT_TRUE(TestPeer::waitFor([&] { return gone(dialog); }));
  // The posts are counted after settling, so a late one would still be noticed.
  settle();
  EXPECT_EQ(allowPosts(), 0);
  EXPECT_EQ(emitted, QList<QUrl>{kRefusal});
}

TEST_F(OAuthPagesTest, AnAddressTheBrowserMayNotOpenIsNeverHandedOn) {
  routeApp();
  routeAllow(R"({"redirect_url":"file:///home/user/.bashrc"})");
  OAuthDialog* dialog = openLoaded();
  dialog->allow();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !dialog->errorLineText().isEmpty(); }));
  // The peer answered with code 0, so 8002 is raised on this side, when the dialog finds that the
  // redirect is not a web address.
  EXPECT_EQ(dialog->errorLineText(), i18n().errorText(8002));
  EXPECT_FALSE(dialog->allowEnabled());
  EXPECT_TRUE(emitted.isEmpty());
  // The refusal of a request whose own address is no web address goes nowhere either.
  QPointer<OAuthDialog> guard(dialog);
  dialog->deny();
  // The rejected redirect does not affect Deny, which still uses the https address of the request
  // itself.
  EXPECT_EQ(emitted, QList<QUrl>{kRefusal});
  // Emptied so that the last check sees the second dialog alone.
  emitted.clear();
  // The application loads normally here. Its callback has a scheme of its own, so Deny closes the
  // dialog without handing the address on.
  OAuthDialog* local = openLoaded({QStringLiteral("c"), QStringLiteral("pellumo://oauth/cb"), QString()});
  QPointer<OAuthDialog> localGuard(local);
  local->deny();
  ASSERT_TRUE(TestPeer::waitFor([&] { return gone(localGuard); }));
  EXPECT_TRUE(emitted.isEmpty());
}

TEST_F(OAuthPagesTest, AfterAServerErrorAllowStaysOffAndDenyStillRefuses) {
  routeApp();
  routeAllow("null", 8004);
  QPointer<OAuthDialog> dialog = openLoaded();
  dialog->allow();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !dialog->errorLineText().isEmpty(); }));
  EXPECT_EQ(dialog->errorLineText(), i18n().errorText(8004));
  EXPECT_FALSE(dialog->allowEnabled());
  dialog->deny();
  // The first Deny closes the dialog, which may delete it, so the pointer is tested before the
  // second call.
  if (dialog) dialog->deny();  // a second Deny sends nothing more
  ASSERT_TRUE(TestPeer::waitFor([&] { return gone(dialog); }));
  EXPECT_EQ(emitted, QList<QUrl>{kRefusal});
}

TEST_F(OAuthPagesTest, ALoadFailureNamesTheDialogAndShowsTheError) {
  // The dialog is not shown in this test, yet the error arrives: loading starts with construction.
  peer.route("GET", "/v1/oauth/authorize", PeerResponse::envelope(8001));
  auto dialog = std::make_unique<OAuthDialog>(*client, kOAuthRequest, i18n());
  ASSERT_TRUE(TestPeer::waitFor([&] { return !dialog->errorLineText().isEmpty(); }));
  // After a failed load the heading is the dialog's title, whereas a loaded application with an
  // empty name shows its client id.
  EXPECT_EQ(dialog->appName(), tr("oauth.title"));
  EXPECT_EQ(dialog->errorLineText(), i18n().errorText(8001));
  EXPECT_FALSE(dialog->allowEnabled());
  EXPECT_TRUE(dialog->requestLineText().isEmpty());
}

// The colour of the allow button's face, beside its centred text.
QColor allowFace(OAuthDialog& dialog) {
  auto* allow = dialog.findChild<QPushButton*>(QStringLiteral("primaryButton"));
  const QImage image = allow->grab().toImage();
  // Samples 12 pixels from the left edge at half height, clear of the centred label, so text
  // colour does not mix into the result.
  return image.pixelColor(12, image.height() / 2);
}

TEST_F(OAuthPagesTest, AllowLooksPressableOnlyWhileItDoesSomething) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    // Opened before the dialogs of this pass are built, and closed at the end of the pass, before
    // the other theme starts.
    ThemeScope theme(dark);
    const ThemePalette colours = themeColor(dark);
    // An app the server does not know or has disabled: Allow does nothing and does not look like it would.
    peer.route("GET", "/v1/oauth/authorize", PeerResponse::envelope(8001));
    OAuthDialog refused(*client, kOAuthRequest, i18n());
    refused.show();
    ASSERT_TRUE(TestPeer::waitFor([&] { return !refused.errorLineText().isEmpty(); }));
    ASSERT_FALSE(refused.allowEnabled());
    // Checked apart from the divider colour below: if a palette gave both the same value, that
    // check alone would pass for a button that looks active.
    EXPECT_NE(allowFace(refused), colours.brand);
    EXPECT_EQ(allowFace(refused), colours.divider);

    routeApp();
    OAuthDialog* loaded = openLoaded();
    EXPECT_EQ(allowFace(*loaded), colours.brand);
    loaded->close();
  }
}

// Sets the process time zone for one scope.
struct TimeZoneScope {
  // The flag is kept besides the value because qgetenv() returns an empty array both for an unset
  // variable and for an empty one.
  explicit TimeZoneScope(const char* tz) : old(qgetenv("TZ")), had(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", tz);
    // The C library keeps its own copy of the zone, and tzset() makes it read TZ again.
    tzset();
  }
  ~TimeZoneScope() {
    if (had)
      qputenv("TZ", old);
    else
      qunsetenv("TZ");
    tzset();
  }
  QByteArray old;
  bool had;
};

TEST_F(OAuthPagesTest, GrantsShowPlainNamesLocalDatesAndRevokeEveryCopyOfAnId) {
  // The id "dup" occurs twice, the second time without a name, so one revocation has to remove two
  // rows.
  peer.route("GET", "/v1/oauth/grants",
             ok(R"({"grants":[{"client_id":"dup","name":"First","authorized_ms":1700000000000},)"
                R"({"client_id":"x","name":"<i>Markup</i>","authorized_ms":1700000000000},)"
                R"({"client_id":"dup","name":"","authorized_ms":1700000000000}]})"));
  OAuthGrantsSection section(*client, i18n());
  EXPECT_TRUE(section.statusText().isEmpty());
  // Fills the date into the translated phrase by hand, so the expected text does not depend on the
  // section's own formatting.
  const auto dated = [this](const char* date) {
    return tr("oauth.authorized_at").replace(QStringLiteral("{date}"), QString::fromLatin1(date));
  };
  {
    // 1700000000000 ms is 22:13:20 UTC on 14 November 2023, late enough in the day for a zone
    // further east to reach the next date.
    TimeZoneScope utc("UTC0");
    section.reload();
    ASSERT_TRUE(TestPeer::waitFor([&] { return section.rowTexts().size() == 3; }));
    EXPECT_EQ(section.rowTexts().at(1), QStringLiteral("<i>Markup</i> · ") + dated("2023-11-14"));
  }
  {
    // POSIX zone strings count westwards, so JST-9 is nine hours ahead of UTC and the same moment
    // falls at 07:13:20 on the 15th. Nothing is reloaded here: the row's date follows the zone in
    // force when it is read.
    TimeZoneScope tokyo("JST-9");
    EXPECT_EQ(section.rowTexts().at(0), QStringLiteral("First · ") + dated("2023-11-15"));
  }
  // Only the start is compared, because outside the scopes the date depends on the zone of the
  // machine. The empty name has fallen back to the client id.
  EXPECT_EQ(section.rowTexts().at(2).left(5), QStringLiteral("dup ·"));
  for (QLabel* label : section.findChildren<QLabel*>()) {
    if (label->text().contains(QStringLiteral("Markup"))) {
      EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
  }

  QString asked;
  // Stands in for the confirmation: it records the question and answers yes.
  section.setConfirmHandler([&](const QString& text) {
    asked = text;
    return true;
  });
  peer.route("DELETE", "/v1/oauth/grants/dup", PeerResponse::envelope(0));
  section.revoke(QStringLiteral("dup"));
  // The question calls the application "dup", not "First", the name of the first copy.
  EXPECT_EQ(asked, i18n().tr(QStringLiteral("oauth.revoke_confirm"), {{QStringLiteral("app"), QStringLiteral("dup")}}));
  ASSERT_TRUE(TestPeer::waitFor([&] { return section.rowTexts().size() == 1; }));
  section.revoke(QStringLiteral("unknown"));  // asks nothing, sends nothing

  // A refused revocation keeps the row and shows the error, so the user can try again; the second
  // attempt below succeeds with the same row.
  peer.route("DELETE", "/v1/oauth/grants/x", PeerResponse::envelope(5000));
  section.revoke(QStringLiteral("x"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !section.statusText().isEmpty(); }));
  EXPECT_EQ(section.statusText(), i18n().errorText(5000));
  EXPECT_EQ(section.rowTexts().size(), 1);
  peer.route("DELETE", "/v1/oauth/grants/x", PeerResponse::envelope(0));
  section.revoke(QStringLiteral("x"));
  // With the last row gone, the text for an empty list replaces the earlier error.
  ASSERT_TRUE(TestPeer::waitFor([&] { return section.statusText() == tr("oauth.grants_empty"); }));
}

}  // namespace
}  // namespace pellumo::desktop::test
