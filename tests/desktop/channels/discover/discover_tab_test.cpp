// The discover tab: the side list with its link rows, opening links outside the program, and the
// pictures of the whole tab.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>

#include <memory>

#include "desktop/channels/discover/channel_search.h"
#include "desktop/channels/discover/channel_search_page.h"
#include "desktop/channels/discover/discover_links.h"
#include "desktop/channels/discover/discover_side.h"
#include "desktop/channels/discover/discover_tab.h"
#include "desktop/ui/theme_controller.h"
#include "tests/desktop/channels/invite/invite_test_support.h"
#include "tests/support/gallery.h"

namespace pellumo::desktop::testing {
namespace {

// Drives the discover tab against the local peer: its side list, the links it opens in the
// browser, the routes it passes on and its look in both themes. Showing the tab fetches the links,
// and the side list rebuilds its link rows from the reply, so the route must be set before
// showTab() and the event loop run after the reply. Opened addresses end up in the fixture's list
// instead of a real browser. The two links arrive in the opposite order to their sort values, so a
// list left unsorted shows up.
const QByteArray kLinks =
    R"({"links":[{"id":"2","title":"Help Center","titles":{"zh-CN":"帮助中心"},"url":"https://pellumo.com/help","sort":2},)"
    R"({"id":"1","title":"What's New","url":"https://pellumo.com/news","sort":1}]})";

// Builds the tab with its two services on the fixture's client. The tab gets both services as
// plain pointers, so this class owns them and must keep them alive as long as the tab.
class DiscoverTabTest : public InvitePeerTest {
 protected:
  void SetUp() override {
    InvitePeerTest::SetUp();
    search = std::make_unique<ChannelSearch>(*api);
    links = std::make_unique<DiscoverLinks>(*api);
    tab = std::make_unique<DiscoverTab>(search.get(), i18n);
    tab->resize(900, 620);
    tab->show();
  }
  void TearDown() override {
    // The tab goes first because it was given pointers to the services, and the services go before
    // the base class takes down the client they were built on.
    tab.reset();
    links.reset();
    search.reset();
    InvitePeerTest::TearDown();
  }
  // Shows the tab once the links have arrived.
  void showWithLinks() {
    peer.route("GET", "/v1/discover/links", ok(kLinks));
    tab->setDiscoverLinks(links.get());
    tab->showTab();
    // A failed assertion here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(waitReplies(++answered));
    QCoreApplication::processEvents();
  }

  std::unique_ptr<ChannelSearch> search;
  std::unique_ptr<DiscoverLinks> links;
  std::unique_ptr<DiscoverTab> tab;
  // Replies awaited so far in this test; raise it by one before each further wait.
  int answered = 0;
};

TEST_F(DiscoverTabTest, SideListStartsWithThePublicChannelsRow) {
  DiscoverSide side(i18n);
  ASSERT_EQ(side.count(), 1);
  EXPECT_EQ(side.currentRow(), 0);
  EXPECT_EQ(side.item(0)->text(), "Public Channels");
  EXPECT_EQ(side.objectName(), "conversationList");
}

TEST_F(DiscoverTabTest, LinkRowsFollowTheServiceInOrder) {
  showWithLinks();
  DiscoverSide* side = tab->side();
  // Four rows: the page row, a row without any flags that cannot be chosen, and the two links by
  // sort value.
  ASSERT_EQ(side->count(), 4);
  EXPECT_EQ(side->item(1)->flags(), Qt::NoItemFlags);
  EXPECT_EQ(side->item(2)->text(), "What's New");
  EXPECT_EQ(side->item(3)->text(), "Help Center");
  // Enabled but not selectable, so a link row can be clicked without ever being marked as the page
  // on show.
  EXPECT_EQ(side->item(2)->flags(), Qt::ItemIsEnabled);
  EXPECT_EQ(side->item(2)->data(kDiscoverLinkUrlRole).toUrl(), QUrl("https://pellumo.com/news"));
  // A refresh that empties the list removes the rows but keeps the page row.
  peer.route("GET", "/v1/discover/links", ok(R"({"links":[]})"));
  tab->showTab();
  ASSERT_TRUE(waitReplies(++answered));
  QCoreApplication::processEvents();
  EXPECT_EQ(side->count(), 1);
  EXPECT_EQ(side->currentRow(), 0);
}

TEST_F(DiscoverTabTest, ChoosingALinkOpensItOutsideAndKeepsThePageRow) {
  showWithLinks();
  DiscoverSide* side = tab->side();
  // Puts the current row on the link first, as a click may do, so that the return to row 0 is
  // really tested.
  side->setCurrentRow(3);
  tab->openItem(side->item(3));
  EXPECT_EQ(side->currentRow(), 0);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened.at(0), QUrl("https://pellumo.com/help"));
  // The page row and the flagless row carry no link, so opening them adds nothing.
  tab->openItem(side->item(0));
  tab->openItem(side->item(1));
  EXPECT_EQ(opened.size(), 1);
}

// A link whose browser could not be started says so over the tab.
TEST_F(DiscoverTabTest, ALinkWithoutABrowserToOpenItSaysSo) {
  showWithLinks();
  // The hook still records the address but reports that no browser started, hence one entry in the
  // list below.
  browserStarts = false;
  DiscoverSide* side = tab->side();
  tab->openItem(side->item(3));
  ASSERT_EQ(opened.size(), 1);
  // The notice is already visible when openItem() has returned, so it does not block the caller.
  // It is looked up from the window, not from the tab.
  auto* notice = tab->window()->findChild<QMessageBox*>(QStringLiteral("linkNotice"));
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_EQ(notice->text(), i18n.tr(QStringLiteral("common.browser_failed")));
  notice->close();
}

// An authorization link is passed on at once by a signal. A channel link first subscribes at the
// server, and only then is the conversation asked for, with the channel id 5 turned into "c_5".
TEST_F(DiscoverTabTest, ForwardsTheRoutesOfThePage) {
  QSignalSpy oauth(tab.get(), &DiscoverTab::oauthRequested);
  QSignalSpy requested(tab.get(), &DiscoverTab::conversationRequested);
  EXPECT_TRUE(tab->joinByLink("pellumo://oauth/authorize?client_id=a&redirect_uri=b"));
  EXPECT_EQ(oauth.size(), 1);
  peer.route("POST", "/v1/channels/5/subscribe", ok("{}"));
  EXPECT_TRUE(tab->joinByLink("pellumo://channel/5"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return requested.size() == 1; }));
  EXPECT_EQ(requested.at(0).at(0).toString(), "c_5");
}

// The parameter is true for the dark theme.
class DiscoverTabGallery : public DiscoverTabTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DiscoverTabGallery, SearchResultsAndSideList) {
  const bool dark = GetParam();
  saveThemePreference(dark ? ThemePreference::Dark : ThemePreference::Light);
  ThemeController theme;
  theme.apply();
  showWithLinks();
  peer.route("GET", "/v1/channels/search",
             ok(R"({"channels":[{"id":"1","name":"Pellumo News","username":"pellumo","intro":"Product news, release )"
                R"(notes and tips from the team.","subscriber_count":1234567,"my_role":0},)"
                R"({"id":"2","name":"Weekend Hikers & Climbers","username":"hikers","intro":"Routes, gear and )"
                R"(meet-ups every weekend.","subscriber_count":842},)"
                R"({"id":"3","name":"Quiet Channel","subscriber_count":0}]})"));
  tab->page()->setQuery("news");
  ASSERT_TRUE(waitReplies(++answered));
  QCoreApplication::processEvents();
  const QImage results = test::saveGalleryPicture(tab.get(), "discover_tab", dark, QSize(900, 620));
  // An empty query brings back the hint without a request, so no reply is awaited before the
  // second picture.
  tab->page()->setQuery(QString());
  const QImage empty = test::saveGalleryPicture(tab.get(), "discover_tab_hint", dark, QSize(900, 620));
  EXPECT_FALSE(results.isNull());
  EXPECT_FALSE(empty.isNull());
  // Style sheet and saved theme outlive the test and would otherwise colour the tests that run
  // after it in this process.
  qApp->setStyleSheet(QString());
  QSettings().remove(QStringLiteral("ui/theme"));
}

INSTANTIATE_TEST_SUITE_P(LightAndDark, DiscoverTabGallery, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Dark" : "Light");
                         });

}  // namespace
}  // namespace pellumo::desktop::testing
