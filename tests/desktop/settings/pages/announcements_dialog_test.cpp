// The announcements dialog over the service on the local peer: placeholders, rows, the detail with
// escaped text and anchors, Back before the reply, a withdrawn detail and a theme switch.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QPalette>

#include "desktop/settings/announcements.h"
#include "desktop/settings/pages/announcements_dialog.h"
#include "desktop/ui/theme_palette.h"
#include "tests/desktop/settings/pages/settings_pages_test_support.h"

namespace pellumo::desktop::test {
namespace {

using pellumo::testing::TestPeer;

// The first entry carries the awkward input: a slash in the id, which must be encoded in the
// detail path, a title that looks like markup, and content with "<", a line break and a link that
// contains "&" and is followed by a full stop.
const QByteArray kTwo =
    R"({"announcements":[{"id":"a/1","title":"<b>New</b> rules","content":"x < y\nsee https://pellumo.com/r?a=1&b=2.","published_ms":1700000000000},)"
    R"({"id":"2","title":"Older","content":"plain","published_ms":1600000000000}]})";

class AnnouncementsDialogTest : public SettingsPagesTest {
 protected:
  void SetUp() override {
    SettingsPagesTest::SetUp();
    // The callback stores the time that the service reports as seen. Until then seen stays at -1,
    // so a test can tell "never called" from a real time.
    service = std::make_unique<Announcements>(*api, QStringLiteral("en"), 0, [this](qint64 ms) { seen = ms; });
  }
  std::unique_ptr<Announcements> service;
  qint64 seen = -1;
};

// The text around links is escaped piece by piece and line breaks become <br>, while each link
// becomes an anchor in the colour passed in. Escaping after the anchors were built would destroy
// them.
TEST(AnnouncementHtml, EscapesBreaksLinesAndMakesOneAnchorPerLink) {
  EXPECT_EQ(announcementHtml(QStringLiteral("<\nhttps://a.example/x"), QStringLiteral("#123456")),
            QStringLiteral("&lt;<br><a href=\"https://a.example/x\" style=\"color:#123456\">https://a.example/x</a>"));
  EXPECT_EQ(announcementHtml(QStringLiteral("a & \"b\"\nc"), QStringLiteral("#000000")),
            QStringLiteral("a &amp; &quot;b&quot;<br>c"));
  // A "%1" inside a link is not substituted again; "&" in the href is escaped.
  EXPECT_EQ(announcementHtml(QStringLiteral("https://a.example/%1?q=1&r=2"), QStringLiteral("#ffffff")),
            QStringLiteral("<a href=\"https://a.example/%1?q=1&amp;r=2\" style=\"color:#ffffff\">"
                           "https://a.example/%1?q=1&amp;r=2</a>"));
}

// 10,000 announcements for a list that asked for 20: 20 rows, painted by the view, no widget each;
// a detail of megabytes shows its bounded page.
TEST_F(AnnouncementsDialogTest, ABulkAnswerShowsTheRowsAskedForWithoutAWidgetEach) {
  AnnouncementsDialog empty(*service, i18n());
  // The number of widgets in a dialog without rows is the baseline. The filled dialog must have
  // exactly as many, which proves that rows are painted and not built from widgets.
  const qsizetype widgetsWithoutRows = empty.findChildren<QWidget*>().size();
  QJsonArray items;
  for (int i = 0; i < 10000; ++i) {
    // Only the first item has a huge content, 1 << 20 or 1,048,576 characters. The times fall by
    // one millisecond per item, so "News 1" is the newest and also the first one sent.
    items.append(QJsonObject{{"id", QString::number(i + 1)}, {"title", QStringLiteral("News %1").arg(i + 1)},
                             {"content", i == 0 ? QString(1 << 20, u'x') : QStringLiteral("Body")},
                             {"published_ms", 1700000000000.0 - i}});
  }
  peer.route("GET", "/v1/announcements",
             ok(QJsonDocument(QJsonObject{{"announcements", items}}).toJson(QJsonDocument::Compact)));
  PeerResponse never = ok("null");
  // The detail reply is held back for ten seconds, so the content checked at the end is the copy
  // that came with the list, cut to the limit.
  never.delayMs = 10000;
  peer.route("GET", "/v1/announcements/1", never);
  AnnouncementsDialog dialog(*service, i18n());
  dialog.resize(520, 600);
  dialog.show();
  ASSERT_TRUE(TestPeer::waitFor([&] { return dialog.rowTexts().size() == kAnnouncementListLimit; }));
  EXPECT_EQ(dialog.listView()->model()->rowCount(), kAnnouncementListLimit);
  EXPECT_EQ(dialog.findChildren<QWidget*>().size(), widgetsWithoutRows);
  // A row's text is its title and its time with a line break between them; the first section is
  // the title.
  EXPECT_EQ(dialog.rowTexts().first().section(u'\n', 0, 0), QStringLiteral("News 1"));
  dialog.openDetail(0);
  EXPECT_EQ(dialog.detailContent().size(), kAnnouncementContentLimit);
}

TEST_F(AnnouncementsDialogTest, PlaceholdersFollowTheListState) {
  PeerResponse slow = ok(kTwo);
  // The delay leaves time to see the loading text before the list arrives.
  slow.delayMs = 200;
  peer.route("GET", "/v1/announcements", slow);
  AnnouncementsDialog dialog(*service, i18n());
  EXPECT_EQ(dialog.placeholderText(), tr("common.loading"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return dialog.rowTexts().size() == 2; }));
  EXPECT_TRUE(dialog.placeholderText().isEmpty());
  EXPECT_EQ(dialog.rowTexts().at(0),
            QStringLiteral("<b>New</b> rules\n") + announcementTimeText(1700000000000));
  // Opening marked the loaded list seen.
  EXPECT_EQ(seen, 1700000000000);
  EXPECT_FALSE(service->hasUnread());

  const struct {
    PeerResponse response;
    QString text;
  } cases[] = {
      {ok(R"({"announcements":[]})"), tr("announce.empty")},
      {PeerResponse::envelope(5000), i18n().errorText(5000)},
  };
  for (const auto& c : cases) {
    // The loaded state belongs to the service, so each case needs a new one. The shared service
    // already holds two rows and would show them instead of a placeholder.
    Announcements empty(*api, QString(), 0, {});
    peer.route("GET", "/v1/announcements", c.response);
    AnnouncementsDialog other(empty, i18n());
    // A failed request also counts as loaded, so this wait ends for the error reply too. Loaded
    // means that an answer is known, not that there are rows.
    ASSERT_TRUE(TestPeer::waitFor([&] { return empty.isLoaded(); }));
    EXPECT_EQ(other.placeholderText(), c.text);
  }
  Announcements offline(*api, QString(), 0, {});
  PeerResponse dropped;
  // The peer closes the connection without answering. There is no server code to translate then,
  // so the general network text is expected.
  dropped.drop = true;
  peer.route("GET", "/v1/announcements", dropped);
  AnnouncementsDialog offlineDialog(offline, i18n());
  ASSERT_TRUE(TestPeer::waitFor([&] { return offline.isLoaded(); }));
  EXPECT_EQ(offlineDialog.placeholderText(), tr("common.network_error"));
}

TEST_F(AnnouncementsDialogTest, TheDetailShowsPlainTitleEscapedContentAndClickableLinks) {
  peer.route("GET", "/v1/announcements", ok(kTwo));
  PeerResponse detail = ok(R"({"announcement":{"id":"a/1","title":"<b>New</b> rules v2","content":"x < y\nsee https://pellumo.com/r?a=1&b=2.","published_ms":1700000000000}})");
  // Leaves a moment in which the detail shows the title from the list. The reply then replaces it
  // with the one ending in "v2", so the page is filled at once and refreshed later.
  detail.delayMs = 100;
  peer.route("GET", "/v1/announcements/a%2F1", detail);
  AnnouncementsDialog dialog(*service, i18n());
  ASSERT_TRUE(TestPeer::waitFor([&] { return dialog.rowTexts().size() == 2; }));
  dialog.openDetail(0);
  EXPECT_EQ(dialog.currentPage(), 1);
  EXPECT_EQ(dialog.detailTitle(), QStringLiteral("<b>New</b> rules"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return dialog.detailTitle().endsWith(QStringLiteral("v2")); }));
  // The full stop after the address belongs to the sentence and not to the link. The link is
  // listed with a plain "&", while the HTML below holds it as "&amp;".
  EXPECT_EQ(dialog.contentLinks(), QStringList{QStringLiteral("https://pellumo.com/r?a=1&b=2")});
  const QString html = dialog.contentHtml();
  EXPECT_TRUE(html.contains(QStringLiteral("x &lt; y"))) << html.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("href=\"https://pellumo.com/r?a=1&amp;b=2\""))) << html.toStdString();
  dialog.openDetail(7);  // out of range: nothing
  EXPECT_EQ(dialog.currentPage(), 1);
}

TEST_F(AnnouncementsDialogTest, BackBeforeTheReplyIgnoresItAndAWithdrawnDetailReloadsOnce) {
  peer.route("GET", "/v1/announcements", ok(kTwo));
  PeerResponse late = ok(R"({"id":"2","title":"Changed","content":"c","published_ms":1})");
  // Long enough for goBack() to run before the reply arrives.
  late.delayMs = 200;
  peer.route("GET", "/v1/announcements/2", late);
  AnnouncementsDialog dialog(*service, i18n());
  ASSERT_TRUE(TestPeer::waitFor([&] { return dialog.rowTexts().size() == 2; }));
  dialog.openDetail(1);
  dialog.goBack();
  // Makes sure that the request really went out; otherwise the test could pass without any late
  // reply to ignore.
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo("/v1/announcements/2").size() == 1; }));
  settle();
  // The condition never holds, so this is a plain wait of 300 ms with events still handled. It
  // outlasts the 200 ms delay, so the late reply has come by the time of the checks.
  TestPeer::waitFor([] { return false; }, 300);
  EXPECT_EQ(dialog.currentPage(), 0);
  EXPECT_EQ(dialog.detailTitle(), QStringLiteral("Older"));

  peer.route("GET", "/v1/announcements/a%2F1", PeerResponse::envelope(1005));
  // Counted before the detail is opened, so that the last check proves exactly one reload. A
  // withdrawn entry that kept asking for the list would give a higher number.
  const int lists = int(peer.requestsTo("/v1/announcements").size());
  // Changed before the detail is opened, because the reload follows on its own once code 1005
  // arrives. The new list no longer has "a/1", so the rows drop from two to one.
  peer.route("GET", "/v1/announcements", ok(R"({"announcements":[{"id":"2","title":"Older","published_ms":1}]})"));
  dialog.openDetail(0);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !dialog.statusText().isEmpty(); }));
  EXPECT_EQ(dialog.statusText(), tr("announce.withdrawn"));
  EXPECT_TRUE(dialog.detailContent().isEmpty());
  ASSERT_TRUE(TestPeer::waitFor([&] { return dialog.rowTexts().size() == 1; }));
  settle();
  EXPECT_EQ(int(peer.requestsTo("/v1/announcements").size()), lists + 1);
}

TEST_F(AnnouncementsDialogTest, AThemeSwitchRecolorsOnlyAnOpenDetail) {
  peer.route("GET", "/v1/announcements", ok(kTwo));
  // The copy in the list says only "plain", so the wait for "https" below is met by this reply
  // alone, and the link whose colour is checked exists by then.
  peer.route("GET", "/v1/announcements/2", ok(R"({"id":"2","title":"Older","content":"go https://a.example","published_ms":1})"));
  AnnouncementsDialog dialog(*service, i18n());
  ASSERT_TRUE(TestPeer::waitFor([&] { return dialog.rowTexts().size() == 2; }));
  QPalette dark = dialog.palette();
  // The dialog takes dark or light from the window colour of its palette, so two palettes that
  // differ only there are enough to switch the theme.
  dark.setColor(QPalette::Window, QColor(20, 20, 20));
  QPalette light = dialog.palette();
  light.setColor(QPalette::Window, QColor(250, 250, 250));
  const int before = dialog.renderCount();
  dialog.setPalette(dark);
  EXPECT_EQ(dialog.renderCount(), before);  // no detail open: nothing renders

  // Back to light before the detail opens, so that the first rendering uses the light colour and
  // the later switch has something to change.
  dialog.setPalette(light);
  dialog.openDetail(1);
  ASSERT_TRUE(TestPeer::waitFor([&] { return dialog.detailContent().contains(QStringLiteral("https")); }));
  const QString lightBrand = themeColor(false).brand.name(QColor::HexRgb);
  const QString darkBrand = themeColor(true).brand.name(QColor::HexRgb);
  EXPECT_TRUE(dialog.contentHtml().contains(lightBrand, Qt::CaseInsensitive));
  // The link colour is written into the HTML itself, so a new palette alone would leave the old
  // one in place; the open detail has to be rendered again.
  dialog.setPalette(dark);
  EXPECT_TRUE(dialog.contentHtml().contains(darkBrand, Qt::CaseInsensitive)) << dialog.contentHtml().toStdString();
}

}  // namespace
}  // namespace pellumo::desktop::test
