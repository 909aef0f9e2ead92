// The new-friends page against the local test peer: request rows, accept and decline, searches that
// overtake each other, the found user's card and the friend request.
#include "desktop/contacts/new_friends_panel.h"

#include "desktop/contacts/greeting_field.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFontMetrics>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "tests/desktop/contacts/contacts_test_support.h"

namespace pellumo::desktop {
namespace {

using namespace contacts_test;

class NewFriendsPanelTest : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    service = std::make_unique<FriendRequests>(*api, nullptr);
    panel = std::make_unique<NewFriendsPanel>(service.get(), english(), QStringLiteral("Mia"), nullptr);
    // As the contacts tab shows it: the rows' buttons are clicked where they are drawn.
    panel->resize(640, 640);
    panel->show();
  }

  void loadRequests(const QByteArray& requests) {
    peer.route("GET", "/v1/friends/requests", ok("{\"requests\":" + requests + ",\"seen_ms\":0}"));
    QSignalSpy spy(service.get(), &FriendRequests::changed);
    service->load();
    ASSERT_TRUE(spy.wait(5000));
  }

  std::unique_ptr<FriendRequests> service;
  std::unique_ptr<NewFriendsPanel> panel;
};

TEST_F(NewFriendsPanelTest, RowsFollowTheServiceAndKeepHandledRequests) {
  EXPECT_EQ(panel->rowTexts(), QStringList{"No friend requests"});
  loadRequests(R"([{"id":"1","from_id":"5","from_nickname":"Ann","greeting":"hi","status":0},
                   {"id":"2","from_id":"6","from_nickname":"","status":1},
                   {"id":"3","from_id":"7","from_nickname":"Cy","status":7}])");
  EXPECT_EQ(panel->rowTexts(), (QStringList{"Ann | hi | [Accept] | [Decline]", "Unnamed user |  | Added",
                                            "Cy |  | Declined"}));
  peer.route("POST", "/v1/friends/requests/1/accept", ok());
  ASSERT_TRUE(panel->clickRequestButton(QStringLiteral("1"), true));
  ASSERT_TRUE(TestPeer::waitFor([this] { return panel->rowTexts().first() == "Ann | hi | Added"; }));
  EXPECT_EQ(panel->statusText(), QString());
}

// Requests of any number: one row each in a view that makes no widget per row; accepting one
// repaints the rows in place, never rebuilds the list.
TEST_F(NewFriendsPanelTest, RequestListsOfAnyLengthMakeNoWidgetPerRow) {
  const qsizetype widgetsWithoutRows = panel->findChildren<QWidget*>().size();
  for (const int count : {1, 1000, 10000}) {
    QByteArray requests = "[";
    for (int i = 0; i < count; ++i) {
      if (i > 0) requests += ',';
      requests += R"({"id":"r)" + QByteArray::number(i) + R"(","from_id":")" + QByteArray::number(50000 + i) +
                  R"(","from_nickname":"Person )" + QByteArray::number(i) + R"(","greeting":"hello","status":0})";
    }
    loadRequests(requests + "]");
    ASSERT_EQ(panel->requestList()->model()->rowCount(), count);
    // The placeholder gives way to the list; nothing else is made for the rows.
    ASSERT_EQ(panel->findChildren<QWidget*>().size(), widgetsWithoutRows) << count;
    EXPECT_EQ(panel->rowTexts().last(), QStringLiteral("Person %1 | hello | [Accept] | [Decline]").arg(count - 1));
  }
  QSignalSpy resets(panel->requestList()->model(), &QAbstractItemModel::modelReset);
  QSignalSpy repaints(panel->requestList()->model(), &QAbstractItemModel::dataChanged);
  peer.route("POST", "/v1/friends/requests/r0/accept", ok());
  ASSERT_TRUE(panel->clickRequestButton(QStringLiteral("r0"), true));
  ASSERT_TRUE(TestPeer::waitFor([this] { return panel->rowTexts().first() == "Person 0 | hello | Added"; }));
  EXPECT_EQ(resets.count(), 0);
  EXPECT_GE(repaints.count(), 1);
  // The last row is clicked where it is drawn once scrolled to.
  peer.route("POST", "/v1/friends/requests/r9999/reject", ok());
  ASSERT_TRUE(panel->clickRequestButton(QStringLiteral("r9999"), false));
  ASSERT_TRUE(TestPeer::waitFor([this] { return panel->rowTexts().last() == "Person 9999 | hello | Declined"; }));
}

TEST_F(NewFriendsPanelTest, DeclineFailureShowsTheErrorAndKeepsTheButtons) {
  loadRequests(R"([{"id":"1","from_id":"5","from_nickname":"Ann","status":0}])");
  const struct {
    PeerResponse response;
    QString text;
  } cases[] = {
      {PeerResponse::envelope(3002), "This user declined your friend request"},
      {dropped(), "Network connection failed. Check network and try again"},
      {PeerResponse::envelope(1001), "Invalid parameter"},
  };
  for (const auto& c : cases) {
    peer.route("POST", "/v1/friends/requests/1/reject", c.response);
    ASSERT_TRUE(panel->clickRequestButton(QStringLiteral("1"), false));
    ASSERT_TRUE(TestPeer::waitFor([&] { return panel->statusText() == c.text; })) << panel->statusText().toStdString();
    EXPECT_EQ(panel->rowTexts().first(), "Ann |  | [Accept] | [Decline]");
  }
}

TEST_F(NewFriendsPanelTest, OnlyTheLatestSearchIsShown) {
  int served = 0;
  peer.setHandler([&served](const PeerRequest& request) {
    if (request.path != "/v1/users/search") return ok();
    ++served;
    if (request.query == "q=first") return delayed(ok(R"({"user":{"id":"1","nickname":"First"}})"), 300);
    return ok(R"({"user":{"id":"2","nickname":"Second","username":"sec"}})");
  });
  panel->find(QStringLiteral("first"));
  panel->find(QStringLiteral("second"));
  ASSERT_TRUE(TestPeer::waitFor([this] { return panel->isCardShown(); }));
  QTest::qWait(500);
  EXPECT_EQ(panel->cardTexts(), (QStringList{"Second", "Tessavo ID: sec", "Add"}));
  EXPECT_EQ(panel->greetingText(), "I'm Mia");

  panel->find(QStringLiteral("first"));
  panel->setGreetingText(QStringLiteral("typed"));  // not the search box: the reply still counts
  ASSERT_TRUE(TestPeer::waitFor([this] { return panel->cardTexts().value(0) == "First"; }));
  panel->find(QStringLiteral("first"));
  panel->showFoundUser(FoundUser{"9", "Nine", "", "", 0, true});
  QTest::qWait(500);
  EXPECT_EQ(panel->cardTexts(), (QStringList{"Nine", "Already friends", "Message"})) << "showFoundUser overtakes a search";
  QSignalSpy message(panel.get(), &NewFriendsPanel::sendMessageRequested);
  panel->clickSendMessage();
  ASSERT_EQ(message.count(), 1);
  EXPECT_EQ(message.first().first().toString(), "9");
}

// A found user whose name and ID run to 32 letters, in words or in one word, in a pane as narrow
// as the window's smallest: the card's lines wrap within it and the page never reaches past the
// pane, where its buttons and the request rows would be cut.
TEST_F(NewFriendsPanelTest, AFoundUsersLongNameWrapsWithinANarrowPane) {
  struct Case {
    const char* what;
    FoundUser user;
  };
  const Case cases[] = {
      {"in words", FoundUser{"9", "Ola Nordmann Kristoffersen Berge", "ola_nordmann_kristoffersen_b", "", 0, false}},
      {"one word", FoundUser{"9", "OlaNordmannKristoffersenBerge_20", "olanordmannkristoffersenberge20", "", 0, false}},
      {"a friend", FoundUser{"9", "OlaNordmannKristoffersenBerge_20", "olanordmannkristoffersenberge20", "", 0, true}},
  };
  auto* scroll = panel->findChild<QScrollArea*>(QStringLiteral("contactScroll"));
  ASSERT_NE(scroll, nullptr);
  panel->resize(354, 640);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    panel->showFoundUser(c.user);
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->cardTexts().contains(c.user.nickname));
    EXPECT_LE(scroll->widget()->minimumSizeHint().width(), scroll->viewport()->width());
    EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
  }
}

TEST_F(NewFriendsPanelTest, BlankSearchAndNobodyFound) {
  panel->find(QStringLiteral("   "));
  EXPECT_EQ(panel->statusText(), "User not found");
  EXPECT_TRUE(realRequests().isEmpty());
  peer.route("GET", "/v1/users/search", ok(R"({})"));
  panel->find(QStringLiteral("ghost"));
  ASSERT_TRUE(TestPeer::waitFor([this] { return !panel->statusText().isEmpty(); }));
  EXPECT_EQ(panel->statusText(), "User not found");
}

TEST_F(NewFriendsPanelTest, AddSendsOneRequestAndReportsTheOutcome) {
  peer.route("POST", "/v1/friends/requests", delayed(ok(R"({"accepted":false})"), 200));
  panel->showFoundUser(FoundUser{"12", "Zed", "zed", "", 0, false});
  panel->setGreetingText(QStringLiteral("  hello  "));
  panel->clickAdd();
  panel->clickAdd();
  EXPECT_EQ(panel->addButtonText(), "Sending");
  EXPECT_FALSE(panel->isAddEnabled());
  ASSERT_TRUE(TestPeer::waitFor([this] { return !panel->statusText().isEmpty(); }));
  EXPECT_EQ(panel->statusText(), "Friend request sent");
  EXPECT_FALSE(panel->isCardShown());
  ASSERT_EQ(peer.requestsTo("/v1/friends/requests").size(), 1);
  EXPECT_EQ(jsonBody(peer.requestsTo("/v1/friends/requests").first()).value("greeting").toString(), "hello");

  peer.route("POST", "/v1/friends/requests", PeerResponse::envelope(3002));
  panel->showFoundUser(FoundUser{"12", "Zed", "zed", "", 0, false});
  panel->clickAdd();
  ASSERT_TRUE(TestPeer::waitFor([this] { return !panel->statusText().isEmpty(); }));
  EXPECT_EQ(panel->statusText(), "This user declined your friend request");
  EXPECT_TRUE(panel->isCardShown());
  EXPECT_TRUE(panel->isAddEnabled());
  EXPECT_EQ(panel->addButtonText(), "Add");
}

// The greeting holds the user's own name, up to 32 letters: it wraps within the card rather than cut,
// stays one paragraph of at most 100 letters, and Enter sends the request as a one-line field would.
TEST_F(NewFriendsPanelTest, TheGreetingWrapsWholeAndEnterSendsIt) {
  peer.route("POST", "/v1/friends/requests", ok(R"({"accepted":false})"));
  panel->resize(300, 600);
  panel->show();
  panel->showFoundUser(FoundUser{"12", "Zed", "zed", "", 0, false});
  auto* field = panel->findChild<GreetingField*>();
  ASSERT_NE(field, nullptr);
  const QString longName = QStringLiteral("Maximiliane Königsmarck-Wolfenbü");
  field->setText(QStringLiteral("I'm %1\nfrom the office").arg(longName));
  EXPECT_EQ(field->text(), QStringLiteral("I'm %1 from the office").arg(longName)) << "one paragraph";
  QApplication::processEvents();
  EXPECT_EQ(field->verticalScrollBar()->maximum(), 0) << "the wrapped greeting shows whole";
  EXPECT_GT(QFontMetrics(field->font()).horizontalAdvance(field->text()), field->viewport()->width()) << "it does wrap";
  field->setFocus();
  QTest::keyClicks(field, QString(120, u'x'));
  EXPECT_EQ(field->text().size(), 100);
  field->setText(QStringLiteral("hello"));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(field->text(), "hello") << "Enter adds no line";
  ASSERT_TRUE(TestPeer::waitFor([this] { return !panel->statusText().isEmpty(); }));
  ASSERT_EQ(peer.requestsTo("/v1/friends/requests").size(), 1);
  EXPECT_EQ(jsonBody(peer.requestsTo("/v1/friends/requests").first()).value("greeting").toString(), "hello");
}

TEST_F(NewFriendsPanelTest, ReplyForAUserNoLongerShownOnlyClearsTheMark) {
  peer.route("POST", "/v1/friends/requests", delayed(ok(R"({"accepted":true})"), 200));
  panel->showFoundUser(FoundUser{"12", "Zed", "", "", 0, false});
  panel->clickAdd();
  panel->showFoundUser(FoundUser{"13", "Yan", "", "", 0, false});
  EXPECT_TRUE(panel->isAddEnabled());
  // The reply comes 200 ms after the request arrives; a busy machine may take a while to answer it.
  ASSERT_TRUE(TestPeer::waitFor([this] { return !peer.requestsTo("/v1/friends/requests").isEmpty(); }));
  QTest::qWait(1500);
  EXPECT_EQ(panel->statusText(), QString());
  EXPECT_TRUE(panel->isCardShown());
  panel->showFoundUser(FoundUser{"12", "Zed", "", "", 0, false});
  EXPECT_TRUE(panel->isAddEnabled()) << "the in-flight mark was cleared by the reply";
}

}  // namespace
}  // namespace pellumo::desktop
