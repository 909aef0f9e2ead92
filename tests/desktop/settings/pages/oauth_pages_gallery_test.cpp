// Pictures of the consent dialog (loading, ready, continue, error), the authorised apps, the block
// list and the announcements list and detail, in both themes.
#include <QApplication>
#include <QVBoxLayout>

#include "desktop/settings/announcements.h"
#include "desktop/settings/oauth_client.h"
#include "desktop/settings/pages/announcements_dialog.h"
#include "desktop/settings/pages/block_list.h"
#include "desktop/settings/pages/oauth_dialog.h"
#include "desktop/settings/pages/oauth_grants_section.h"
#include "tests/desktop/settings/pages/settings_pages_test_support.h"
#include "tests/support/gallery.h"
#include "tests/support/gallery_theme.h"

namespace pellumo::desktop::test {
namespace {

using pellumo::testing::TestPeer;

// Renders the OAuth consent dialog, the grants section with the block list, and the announcements
// dialog from canned peer replies, and saves a picture of each state. The bool parameter runs each
// test once light and once dark; the fixture applies the theme before a test builds its widgets
// and undoes it afterwards. A route has to be in place before the widget that asks for it loads.
// Apart from the loading picture, which is taken while the reply is held back, the tests wait for
// a visible sign of the reply before saving.
const OAuthRequest kRequest{QStringLiteral("notes-app"), QStringLiteral("https://notes.example/cb"), QString()};

class OAuthPagesGallery : public SettingsPagesTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    SettingsPagesTest::SetUp();
    theme.apply(GetParam());
    // Needs the REST client, so it can only be built after the base SetUp has run.
    client = std::make_unique<OAuthClient>(*api);
  }
  void TearDown() override {
    // Theme and palette belong to the whole application, so they are put back here or later tests
    // in the process would inherit the dark look.
    GalleryTheme::restore();
    QApplication::setPalette(QPalette());
    SettingsPagesTest::TearDown();
  }
  bool dark() const { return GetParam(); }
  GalleryTheme theme;
  std::unique_ptr<OAuthClient> client;
};

TEST_P(OAuthPagesGallery, ConsentDialog) {
  PeerResponse slow = ok(R"({"name":"Notes Everywhere"})");
  // The reply is held back for three seconds, so the picture catches the dialog while it is still
  // loading.
  slow.delayMs = 3000;
  peer.route("GET", "/v1/oauth/authorize", slow);
  {
    OAuthDialog loading(*client, kRequest, i18n());
    saveGalleryPicture(&loading, QStringLiteral("oauth_consent_loading"), dark(), loading.sizeHint());
  }
  const struct {
    QByteArray json;
    const char* name;
  } cases[] = {
      {R"({"name":"Notes Everywhere","authorized":false})", "oauth_consent_ready"},
      {R"({"name":"Notes Everywhere","authorized":true})", "oauth_consent_continue"},
  };
  for (const auto& c : cases) {
    // The route is replaced before the dialog is built, because the dialog asks for its
    // application without waiting to be shown.
    peer.route("GET", "/v1/oauth/authorize", ok(c.json));
    OAuthDialog dialog(*client, kRequest, i18n());
    dialog.show();
    // Allow becomes enabled once the application has loaded, which makes it the sign that the
    // reply has been handled.
    ASSERT_TRUE(TestPeer::waitFor([&] { return dialog.allowEnabled(); }));
    QCoreApplication::processEvents();
    saveGalleryPicture(&dialog, QString::fromLatin1(c.name), dark(), dialog.sizeHint());
  }
  peer.route("GET", "/v1/oauth/authorize", PeerResponse::envelope(8001));
  OAuthDialog failed(*client, kRequest, i18n());
  failed.show();
  // Allow stays off after a failed load, so this wait watches the error line instead.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !failed.errorLineText().isEmpty(); }));
  QCoreApplication::processEvents();
  saveGalleryPicture(&failed, QStringLiteral("oauth_consent_error"), dark(), failed.sizeHint());
}

TEST_P(OAuthPagesGallery, AuthorisedAppsAndBlockList) {
  peer.route("GET", "/v1/oauth/grants",
             ok(R"({"grants":[{"client_id":"notes","name":"Notes Everywhere","authorized_ms":1700000000000},)"
                R"({"client_id":"games-42","name":"","authorized_ms":1710000000000}]})"));
  peer.route("GET", "/v1/blocks", ok(R"({"user_ids":["20001","20002","20003"]})"));
  // The nickname holds markup on purpose: the wait below expects the tags to stand in the row as
  // plain characters.
  peer.route("GET", "/v1/users/20002", ok(R"({"nickname":"Bo <b>Chen</b>"})"));
  QWidget pane;
  auto* layout = new QVBoxLayout(&pane);
  layout->setContentsMargins(24, 12, 24, 12);
  auto* grants = new OAuthGrantsSection(*client, i18n(), &pane);
  auto* blocked = new BlockList(*api, i18n(), &pane);
  // The three ids take different paths: 20001 is named by this resolver, 20002 gets an empty
  // string here and takes its nickname from the peer, and 20003 has neither a local name nor a
  // route of its own.
  blocked->nameResolver = [](const QString& id) { return id == QLatin1String("20001") ? QStringLiteral("Ann (work)") : QString(); };
  layout->addWidget(grants);
  layout->addWidget(blocked);
  layout->addStretch();
  grants->reload();
  blocked->reload();
  // The two sections load independently and their replies may come in either order, so both are
  // awaited before the shared picture.
  ASSERT_TRUE(TestPeer::waitFor([&] { return grants->rowTexts().size() == 2; }));
  ASSERT_TRUE(TestPeer::waitFor([&] { return blocked->rowTexts().contains(QStringLiteral("Bo <b>Chen</b>")); }));
  saveGalleryPicture(&pane, QStringLiteral("oauth_grants_and_block_list"), dark(), QSize(560, 420));
}

TEST_P(OAuthPagesGallery, AnnouncementsListAndDetail) {
  QByteArray items;
  for (int i = 0; i < 6; ++i) {
    if (i) items += ',';
    // The first arg() fills both %1 markers and the second fills %2. With i = 2 the item has id 3
    // and a date two days before the first, 1699827200000.
    items += QStringLiteral(R"({"id":"%1","title":"Service update %1: calls & notes","published_ms":%2})")
                 .arg(i + 1)
                 .arg(1700000000000LL - i * 86400000LL)
                 .toUtf8();
  }
  peer.route("GET", "/v1/announcements", ok(R"({"announcements":[)" + items + "]}"));
  peer.route("GET", "/v1/announcements/1",
             ok(R"({"id":"1","title":"Service update 1: calls & notes","published_ms":1700000000000,)"
                R"("content":"Group calls now hold up to 32 people.\nRead more at https://pellumo.com/blog/calls?ref=app\n\n)"
                R"(Notes <sync> faster. Questions: www.pellumo.com/help"})"));
  // Declared before the dialog that refers to it, so it is destroyed after it.
  Announcements service(*api, QStringLiteral("en"), 0, {});
  AnnouncementsDialog dialog(service, i18n());
  ASSERT_TRUE(TestPeer::waitFor([&] { return dialog.rowTexts().size() == 6; }));
  saveGalleryPicture(&dialog, QStringLiteral("announcements_list"), dark(), QSize(520, 600));
  dialog.openDetail(0);
  // The content holds one address with a scheme and one starting with www; a count of two shows
  // that the detail has arrived and both were recognised.
  ASSERT_TRUE(TestPeer::waitFor([&] { return dialog.contentLinks().size() == 2; }));
  QCoreApplication::processEvents();
  saveGalleryPicture(&dialog, QStringLiteral("announcements_detail"), dark(), QSize(520, 600));
}

INSTANTIATE_TEST_SUITE_P(Themes, OAuthPagesGallery, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace pellumo::desktop::test
