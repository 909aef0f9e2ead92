// The channel search page: the typing pause, cards and their actions, and the routing of pasted
// links (authorisation, group invite of this or another environment, channel invite).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

#include "desktop/channels/discover/channel_search.h"
#include "desktop/channels/discover/channel_search_page.h"
#include "desktop/groups/invite/group_join_dialog.h"
#include "tests/desktop/channels/invite/invite_test_support.h"

namespace pellumo::desktop::testing {
namespace {

constexpr char kSearch[] = "/v1/channels/search";
// The link tests paste this 16-character value into their links, and the channel link test expects
// it back unchanged in the request body.
constexpr char kToken[] = "abcdefghijklmn27";
// The order matters, because tests pick cards by row: row 0 has every detail, row 1 has `my_role`
// 0 and so opens directly, row 2 has no role and zero subscribers.
const QByteArray kResults =
    R"({"channels":[{"id":"1","name":"News","username":"news","intro":"Daily headlines","subscriber_count":1234},)"
    R"({"id":"2","name":"Mine","my_role":0},{"id":"3","name":"Quiet","subscriber_count":0}]})";

// Fixture that puts a real search service and a visible page in front of the scripted peer. The
// page holds a raw pointer to the service and the service is built on the base class's `api`, so
// each must go before what it stands on.
class ChannelSearchPageTest : public InvitePeerTest {
 protected:
  void SetUp() override {
    InvitePeerTest::SetUp();
    search = std::make_unique<ChannelSearch>(*api);
    page = std::make_unique<ChannelSearchPage>(search.get(), i18n);
    // The fixed size limits how many rows are in view, and the card counts in the many-results
    // test rest on that.
    page->resize(600, 700);
    page->show();
  }
  // Takes things down in the reverse order of `SetUp`: the page first, then the service it points
  // to, then the base with its API client.
  void TearDown() override {
    page.reset();
    search.reset();
    InvitePeerTest::TearDown();
  }
  // Searches and waits for the cards.
  void showResults() {
    // "n" stays in the input box afterwards, so later key presses add to it. An ASSERT that fails
    // here ends only this helper, and the calling test goes on.
    peer.route("GET", kSearch, ok(kResults));
    page->setQuery("n");
    // `waitReplies` takes the total number of replies since the test began, not the number still
    // to come, hence the running counter.
    ASSERT_TRUE(waitReplies(++answered));
    QCoreApplication::processEvents();
  }
  // Gathers the detail and intro lines of the cards. Empty labels are kept on purpose, since one
  // test counts them.
  [[nodiscard]] QStringList cardLabelTexts() const {
    QStringList texts;
    for (QLabel* label : page->findChildren<QLabel*>()) {
      if (label->objectName() == QLatin1String("contactSub")) texts << label->text();
    }
    return texts;
  }

  std::unique_ptr<ChannelSearch> search;
  std::unique_ptr<ChannelSearchPage> page;
  // Replies awaited so far through this counter. It is 1 after `showResults`, and tests that wait
  // for a further reply raise it first.
  int answered = 0;
};

TEST_F(ChannelSearchPageTest, StartsWithTheHintAndNoCards) {
  EXPECT_EQ(page->statusText(), i18n.tr("discover.channel_hint"));
  EXPECT_FALSE(page->cardsShown());
  EXPECT_EQ(page->objectName(), "contactDetail");
}

TEST_F(ChannelSearchPageTest, TypingSendsOneSearchAfterThePause) {
  showResults();
  peer.route("GET", kSearch, ok(R"({"channels":[{"id":"9","name":"Abc"}]})"));
  QTest::keyClicks(page->input(), "abc");
  // The old cards are gone at once and the hint shows until the pause ends.
  EXPECT_FALSE(page->cardsShown());
  EXPECT_EQ(page->statusText(), i18n.tr("discover.channel_hint"));
  // The one request is the search from `showResults`; none of the three key presses has sent
  // anything yet.
  EXPECT_EQ(sent().size(), 1);
  ASSERT_TRUE(waitReplies(++answered));
  QCoreApplication::processEvents();
  ASSERT_EQ(sent().size(), 2);
  EXPECT_EQ(sent().at(1).query, "q=nabc");  // typed after the earlier query
  EXPECT_EQ(page->resultNames(), QStringList{"Abc"});
  // Clearing the box shows the hint and sends nothing.
  page->input()->clear();
  // The wait has to outlast the typing pause, or a search wrongly started by clearing the box
  // would come too late to be seen.
  QTest::qWait(400);
  EXPECT_EQ(sent().size(), 2);
  EXPECT_EQ(page->statusText(), i18n.tr("discover.channel_hint"));
}

TEST_F(ChannelSearchPageTest, EnterOnTextSearchesAtOnce) {
  peer.route("GET", kSearch, ok(kResults));
  // Setting the text starts the typing pause as well, so Enter has to search now and also keep
  // that pause from searching again.
  page->input()->setText("news");
  QTest::keyClick(page->input(), Qt::Key_Return);
  // The search starts inside the key press, not after the pause.
  EXPECT_TRUE(search->isLoading());
  EXPECT_EQ(search->query(), "news");
  EXPECT_EQ(page->statusText(), i18n.tr("common.loading"));
  ASSERT_TRUE(waitReplies(1));
  QTest::qWait(400);
  // Still one request after the wait shows that the pause begun by `setText` did not repeat the
  // search.
  EXPECT_EQ(peer.requests().size(), 1);
  EXPECT_EQ(page->resultNames().size(), 3);
}

TEST_F(ChannelSearchPageTest, CardsReadNameDetailsAndAction) {
  showResults();
  EXPECT_EQ(page->resultNames(), QStringList({"News", "Mine", "Quiet"}));
  // A role of 0 already counts as belonging to the channel and gives "Open". Only a missing role
  // gives "Subscribe".
  EXPECT_EQ(page->actionTexts(), QStringList({"Subscribe", "Open", "Subscribe"}));
  const QStringList labels = cardLabelTexts();
  EXPECT_TRUE(labels.contains("@news · 1,234 subscribers"));
  EXPECT_TRUE(labels.contains("Daily headlines"));
  // "Mine" and "Quiet" have neither username nor intro, and a count of zero is left out like a
  // missing one, so 2 cards with 2 empty labels each make 4.
  EXPECT_EQ(labels.count(QString()), 4);  // details and intro of the two plain cards
  EXPECT_TRUE(page->statusText().isEmpty());
  EXPECT_TRUE(page->cardsShown());
}

// A search answered with thousands of channels makes cards for the rows in view and a few beyond,
// as the list scrolls; every result is held and can be opened.
TEST_F(ChannelSearchPageTest, ManyResultsMakeCardsOnlyForTheRowsInView) {
  constexpr int kChannels = 5000;
  QByteArray answer = R"({"channels":[)";
  for (int i = 0; i < kChannels; ++i) {
    if (i > 0) answer += ',';
    // Names count from 0 but ids from 1, so row 4999 is "Channel 4999" with id 5000. Role 0 lets a
    // row be opened without a subscribe request.
    answer += R"({"id":")" + QByteArray::number(i + 1) + R"(","name":"Channel )" + QByteArray::number(i) + R"(","my_role":0})";
  }
  peer.route("GET", kSearch, ok(answer + "]}"));
  page->setQuery("c");
  ASSERT_TRUE(waitReplies(++answered));
  QCoreApplication::processEvents();
  EXPECT_EQ(page->resultNames().size(), kChannels);
  const auto cards = [this] { return page->findChildren<QPushButton*>().size(); };
  EXPECT_GT(cards(), 3);
  EXPECT_LT(cards(), 60);
  auto* list = page->findChild<QListWidget*>(QStringLiteral("cardList"));
  ASSERT_NE(list, nullptr);
  // Jumping to the end must make the cards there without making those for the thousands of rows
  // passed over.
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
  QCoreApplication::processEvents();
  // The limit is higher than before the jump, which leaves room for cards made for the first rows
  // to stay alive.
  EXPECT_LT(cards(), 60 + 40);
  EXPECT_TRUE(page->actionTexts().size() > 3);
  const auto buttons = page->findChildren<QPushButton*>();
  // The last row is recognised by the channel id its button carries, here "5000".
  const bool lastMade = std::any_of(buttons.begin(), buttons.end(), [](const QPushButton* button) {
    return button->property("channelId").toString() == QString::number(kChannels);
  });
  EXPECT_TRUE(lastMade);
  QSignalSpy requested(page.get(), &ChannelSearchPage::conversationRequested);
  // Opening works on the held results by index: row 4999 has id 5000 and gives "c_5000".
  page->activate(kChannels - 1);
  ASSERT_EQ(requested.size(), 1);
  EXPECT_EQ(requested.at(0).at(0).toString(), QStringLiteral("c_%1").arg(kChannels));
}

TEST_F(ChannelSearchPageTest, OpenCardRequestsTheConversationWithoutRequest) {
  showResults();
  QSignalSpy requested(page.get(), &ChannelSearchPage::conversationRequested);
  page->activate(1);
  // Row 7 lies beyond the three results and must be ignored, so only the call for row 1 leads to a
  // signal.
  page->activate(7);
  ASSERT_EQ(requested.size(), 1);
  EXPECT_EQ(requested.at(0).at(0).toString(), "c_2");
  settle();
  // Only the search from `showResults` was sent; `settle` comes first so that a stray request
  // would have shown up.
  EXPECT_EQ(sent().size(), 1);
}

TEST_F(ChannelSearchPageTest, SubscribeCardSendsOnceAndOpens) {
  showResults();
  // The delay keeps the first subscribe request under way while the second `activate` arrives,
  // which is the case that must not send twice.
  peer.route("POST", "/v1/channels/1/subscribe", delayed(ok("{}"), 40));
  QSignalSpy requested(page.get(), &ChannelSearchPage::conversationRequested);
  page->activate(0);
  page->activate(0);
  ASSERT_TRUE(TestPeer::waitFor([&] { return requested.size() == 1; }));
  EXPECT_EQ(requested.at(0).at(0).toString(), "c_1");
  EXPECT_EQ(peer.requestsTo("/v1/channels/1/subscribe").size(), 1);
  // The card is not searched for again: a successful subscribe changes the role in the held
  // result, and the button text follows it.
  EXPECT_EQ(page->actionTexts().at(0), "Open");
}

TEST_F(ChannelSearchPageTest, SubscribeCardFailureShowsItsText) {
  showResults();
  peer.route("POST", "/v1/channels/3/subscribe", PeerResponse::envelope(4003));
  page->activate(2);
  ASSERT_TRUE(waitReplies(++answered));
  QCoreApplication::processEvents();
  // The error text appears together with the cards, so a failed subscribe does not cost the user
  // the result list.
  EXPECT_EQ(page->statusText(), i18n.errorText(4003));
  EXPECT_TRUE(page->cardsShown());
}

TEST_F(ChannelSearchPageTest, PastedLinksShowTheirHintAfterThePauseAndSendNothing) {
  struct Case {
    QString text;
    QString hint;
  };
  const QList<Case> cases = {
      {QStringLiteral("https://pellumo.com/c/42?token=") + kToken, i18n.tr("channel.invite_press_enter")},
      {QStringLiteral("pellumo://group/join?token=") + kToken, i18n.tr("group.link_press_enter")},
  };
  for (const Case& c : cases) {
    page->input()->setText(c.text);
    // Each round begins with another hint on the page, so the wait below cannot be met by text
    // left from the round before.
    EXPECT_NE(page->statusText(), c.hint) << "the hint waits for the pause";
    EXPECT_TRUE(TestPeer::waitFor([&] { return page->statusText() == c.hint; }));
    EXPECT_EQ(page->statusText(), c.hint);
    EXPECT_FALSE(page->cardsShown());
  }
  // Leaves time for a late request before the check that recognising links, without Enter, sent
  // nothing at all.
  settle();
  EXPECT_TRUE(sent().isEmpty());
}

TEST_F(ChannelSearchPageTest, EnterOnAnAuthorisationLinkAsksForConsent) {
  QSignalSpy oauth(page.get(), &ChannelSearchPage::oauthRequested);
  // An authorisation link gets no hint while typed, so the pause sends it as an ordinary search,
  // and the peer needs an answer for that.
  peer.route("GET", kSearch, ok(R"({"channels":[]})"));
  page->input()->setText("pellumo://oauth/authorize?client_id=app&redirect_uri=https://app.example/cb&state=s");
  // Typed, it is searched like text after the pause.
  ASSERT_TRUE(waitReplies(1));
  QTest::keyClick(page->input(), Qt::Key_Return);
  ASSERT_EQ(oauth.size(), 1);
  const auto request = oauth.at(0).at(0).value<OAuthRequest>();
  EXPECT_EQ(request.client_id, "app");
  EXPECT_EQ(request.redirect_uri, "https://app.example/cb");
  EXPECT_EQ(request.state, "s");
  EXPECT_TRUE(page->statusText().isEmpty());
  settle();
  // The one request is the search after the pause; Enter raised the signal and sent nothing more.
  EXPECT_EQ(sent().size(), 1);
}

TEST_F(ChannelSearchPageTest, EnterOnAGroupLinkOpensTheJoinDialog) {
  peer.route("GET", "/v1/groups/join-preview", ok(R"({"group_id":"12","name":"Hikers"})"));
  peer.route("POST", "/v1/groups/join", ok(R"({"status":"joined","group_id":"12"})"));
  QSignalSpy requested(page.get(), &ChannelSearchPage::conversationRequested);
  page->input()->setText(QStringLiteral("https://pellumo.com/g/") + kToken);
  QTest::keyClick(page->input(), Qt::Key_Return);
  // The dialog is a child of the page, which is how it is found here and how other tests prove
  // that none was opened.
  auto* dialog = page->findChild<GroupJoinDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
  // With this attribute the dialog deletes itself on closing, so the pointer must not be used once
  // joining has closed it.
  EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
  // Joining becomes possible only some time after opening, so the test waits for `canJoin` before
  // it calls `join`.
  ASSERT_TRUE(TestPeer::waitFor([&] { return dialog->canJoin(); }));
  dialog->join();
  ASSERT_TRUE(TestPeer::waitFor([&] { return requested.size() == 1; }));
  EXPECT_EQ(requested.at(0).at(0).toString(), "g_12");
  // `opened` collects the addresses handed to the browser; a link of the page's own environment
  // must not end up there.
  EXPECT_TRUE(opened.isEmpty());
}

// The page behind a link's dialog stays as it was: its hint at the middle, its title and field at
// the top (with nothing else shown, they used to spread down the page).
TEST_F(ChannelSearchPageTest, AGroupLinkLeavesThePageAsItWas) {
  page->resize(400, 500);
  page->show();
  QCoreApplication::processEvents();
  ASSERT_EQ(page->statusText(), i18n.tr("discover.channel_hint"));
  // Taken after the events have run, so that it holds the settled layout at the new size and not a
  // stale one.
  const QRect field = page->input()->geometry();
  ASSERT_TRUE(page->joinByLink(QStringLiteral("https://pellumo.com/g/") + kToken));
  auto* dialog = page->findChild<GroupJoinDialog*>();
  ASSERT_NE(dialog, nullptr);
  dialog->reject();
  QCoreApplication::processEvents();
  // Layout changes are posted and not done at once. Delivering them now makes a field that would
  // move do so before the comparison.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  EXPECT_EQ(page->statusText(), i18n.tr("discover.channel_hint"));
  EXPECT_EQ(page->input()->geometry(), field);
}

TEST_F(ChannelSearchPageTest, GroupLinkOfAnotherEnvironmentOpensOutsideOnlyOverHttps) {
  // This client talks to the test host while the links name pellumo.com, which makes them links of
  // another environment.
  ApiClient testServer(QUrl("https://api-test.pellumo.com"), 15000);
  ChannelSearch otherSearch(testServer);
  ChannelSearchPage other(&otherSearch, i18n);
  // The spaces around the link must be dropped: the address opened below has none.
  EXPECT_TRUE(other.joinByLink(QStringLiteral(" https://pellumo.com/g/") + kToken + " "));
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened.at(0), QUrl(QStringLiteral("https://pellumo.com/g/") + kToken));
  EXPECT_EQ(other.findChild<GroupJoinDialog*>(), nullptr);
  // A plain http link of the other environment is recognised but never leaves the program, and
  // the page says the link cannot be used.
  EXPECT_TRUE(other.joinByLink(QStringLiteral("http://pellumo.com/g/") + kToken));
  EXPECT_EQ(opened.size(), 1);
  EXPECT_EQ(other.findChild<GroupJoinDialog*>(), nullptr);
  EXPECT_EQ(other.statusText(), i18n.tr("channel.invite_invalid"));
  // Where no browser can be started the page says so.
  EXPECT_NE(other.statusText(), i18n.tr("common.browser_failed"));
  browserStarts = false;
  // True means only that the text was recognised as a link. The attempt is still recorded in
  // `opened`, and the failure shows in the status text alone.
  EXPECT_TRUE(other.joinByLink(QStringLiteral("https://pellumo.com/g/") + kToken));
  EXPECT_EQ(opened.size(), 2);
  EXPECT_EQ(other.statusText(), i18n.tr("common.browser_failed"));
}

TEST_F(ChannelSearchPageTest, ChannelLinkEnteredTwiceSubscribesOnceAndOpens) {
  // The delay holds the first request open during the second Enter and the click, so all three
  // attempts overlap.
  peer.route("POST", "/v1/channels/42/subscribe", delayed(ok("{}"), 60));
  QSignalSpy requested(page.get(), &ChannelSearchPage::conversationRequested);
  page->input()->setText(QStringLiteral("https://pellumo.com/c/42?token=") + kToken);
  QTest::keyClick(page->input(), Qt::Key_Return);
  EXPECT_EQ(page->statusText(), i18n.tr("common.loading"));
  // The same link again while its request is under way must join that attempt and not send a
  // second one.
  QTest::keyClick(page->input(), Qt::Key_Return);
  EXPECT_TRUE(page->joinByLink(QStringLiteral("pellumo://channel/42")));  // the same channel clicked in a chat
  ASSERT_TRUE(TestPeer::waitFor([&] { return requested.size() == 1; }));
  EXPECT_EQ(requested.at(0).at(0).toString(), "c_42");
  EXPECT_TRUE(page->statusText().isEmpty());
  const QList<PeerRequest> posts = peer.requestsTo("/v1/channels/42/subscribe");
  ASSERT_EQ(posts.size(), 1);
  // The single request carries the token of the link entered first; the later link without a token
  // did not replace or repeat it.
  EXPECT_EQ(jsonBody(posts.at(0)).value("link_token").toString(), kToken);
}

TEST_F(ChannelSearchPageTest, ChannelLinkFailuresShowTheirTexts) {
  struct Case {
    PeerResponse response;
    QString text;
  };
  // Code 4001 gets the invite text in place of its general error text, 4003 keeps the general one,
  // and a lost connection has its own.
  const QList<Case> cases = {
      {PeerResponse::envelope(4001), i18n.tr("channel.invite_invalid")},
      {PeerResponse::envelope(4003), i18n.errorText(4003)},
      {dropped(), i18n.tr("common.network_error")},
  };
  // Each round uses channel 42 again, so it passes only if a failed attempt stops blocking new
  // ones for the same channel.
  for (const Case& c : cases) {
    peer.route("POST", "/v1/channels/42/subscribe", c.response);
    EXPECT_TRUE(page->joinByLink("pellumo://channel/42"));
    // This works because `joinByLink` sets the loading text before it returns; otherwise the wait
    // could end at once on the text of the previous round.
    ASSERT_TRUE(TestPeer::waitFor([&] { return page->statusText() != i18n.tr("common.loading"); }));
    EXPECT_EQ(page->statusText(), c.text);
    EXPECT_FALSE(page->cardsShown());
  }
}

TEST_F(ChannelSearchPageTest, UnknownTextIsNoLink) {
  EXPECT_FALSE(page->joinByLink("news"));
  // The right host is not enough: the path must be a known kind, and "/x/" is none.
  EXPECT_FALSE(page->joinByLink("https://pellumo.com/x/42"));
  // Text that is no link leaves the status as it was, so the caller can treat it as a search.
  EXPECT_EQ(page->statusText(), i18n.tr("discover.channel_hint"));
}

TEST_F(ChannelSearchPageTest, AnswersAfterThePageIsGoneChangeNothing) {
  peer.route("POST", "/v1/channels/42/subscribe", delayed(ok("{}"), 40));
  EXPECT_TRUE(page->joinByLink("pellumo://channel/42"));
  // Only the page goes; the service lives on and still receives the answer, so its callback must
  // not reach into the deleted page.
  page.reset();
  ASSERT_TRUE(waitReplies(1));
  QCoreApplication::processEvents();
  // There is no state left to compare. The test passes by getting here without a crash.
  SUCCEED();
}

}  // namespace
}  // namespace pellumo::desktop::testing
