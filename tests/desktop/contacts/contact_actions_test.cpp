// What the application serves for the contacts tab, against the local test peer: batches with at
// most four requests in flight, profile loading with overtaken replies, friend edits and the user
// card.
#include <QSignalSpy>
#include <QTest>

#include "desktop/contacts/contact_actions.h"
#include "desktop/contacts/contact_detail.h"
#include "desktop/contacts/contact_manager_window.h"
#include "desktop/contacts/friend_batch.h"
#include "desktop/contacts/friend_requests.h"
#include "tests/desktop/contacts/contacts_test_support.h"

namespace pellumo::desktop {
namespace {

using namespace contacts_test;

// Runs the batch against the real window and the test peer: the window's two request signals go
// straight into the batch, and the batch reaches the window and the title refresh through its
// hooks.
class FriendBatchTest : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    window = std::make_unique<ContactManagerWindow>(english(), nullptr);
    FriendBatch::Hooks hooks;
    hooks.window = [this] { return window.get(); };
    hooks.refreshTitles = [this] { ++refreshes; };
    batch = std::make_unique<FriendBatch>(*api, hooks, nullptr);
    QObject::connect(window.get(), &ContactManagerWindow::friendDeleteRequested, batch.get(), &FriendBatch::requestDelete);
    QObject::connect(window.get(), &ContactManagerWindow::friendTagsRequested, batch.get(), &FriendBatch::requestTags);
  }

  // Members are destroyed in reverse order of declaration, so the batch goes before the window
  // that its hook hands out.
  std::unique_ptr<ContactManagerWindow> window;
  std::unique_ptr<FriendBatch> batch;
  int refreshes = 0;
};

TEST_F(FriendBatchTest, DeleteBatchKeepsFourInFlightAndReportsOnce) {
  std::vector<FriendSpec> specs;
  for (int i = 1; i <= 12; ++i) specs.push_back({std::to_string(i), "", "F" + std::to_string(100 + i), "F"});
  window->setContacts(bookOf(specs));
  // `open` rises when the peer receives a request and falls when the handler's timer fires; `most`
  // keeps the highest value, which is the peak the batch reached.
  int open = 0;
  int most = 0;
  QObject::connect(&peer, &TestPeer::requestReceived, &peer, [&](const PeerRequest&) { most = std::max(most, ++open); });
  peer.setHandler([&](const PeerRequest& request) {
    // Answers leave after a short while; the count drops when each one is sent.
    QTimer::singleShot(60, &peer, [&open] { --open; });
    // Friend 7 gets no usable answer, which supplies the single failure in the final status. The
    // 80 ms delay is longer than the 60 ms timer, so a request has left the count before its
    // answer lets the next one start.
    if (request.path == "/v1/friends/7") return delayed(dropped(), 80);
    return delayed(ok(), 80);
  });
  for (int i = 0; i < 12; ++i) window->clickRow(i);
  // The first click arms the button and the second emits one delete request per selected friend,
  // twelve in all.
  window->clickDelete();
  window->clickDelete();
  // These checks run before the event loop does, so no answer has been handled yet. `pending()`
  // includes the requests in flight: 4 sent plus 8 waiting make 12.
  EXPECT_EQ(batch->inFlight(), 4);
  EXPECT_EQ(batch->pending(), 12);
  ASSERT_TRUE(TestPeer::waitFor([this] { return !window->isBusy(); }, 10000));
  EXPECT_LE(most, FriendBatch::kMaxInFlight);
  // The failure is reported once the whole batch is over, and one refresh covers all twelve
  // requests.
  EXPECT_EQ(window->statusText(), "1 friend could not be updated. Please try again later");
  EXPECT_EQ(refreshes, 1);
  // Both counters are back at zero after the report, so `failed()` reads 0 although friend 7
  // failed; the window's text is what keeps the result.
  EXPECT_EQ(batch->pending(), 0);
  EXPECT_EQ(batch->failed(), 0);
}

TEST_F(FriendBatchTest, FailedTagRequestDropsThePendingTags) {
  window->setContacts(bookOf({{"1", "", "Ann", "A", {"a"}}, {"2", "", "Bo", "B"}, {"3", "", "Cy", "C"}}));
  // The middle friend is refused by the peer with an error envelope, while the two others succeed.
  peer.setHandler([](const PeerRequest& request) {
    return request.path == "/v1/friends/2" ? PeerResponse::envelope(1002) : ok();
  });
  for (int i = 0; i < 3; ++i) window->clickRow(i);
  // The return value is the number of friends a request went out for, here all three selected
  // ones.
  EXPECT_EQ(window->applyTagToSelected(QStringLiteral("x")), 3);
  ASSERT_TRUE(TestPeer::waitFor([this] { return !window->isBusy(); }));
  EXPECT_EQ(window->statusText(), "1 friend could not be updated. Please try again later");
  // The failure makes the batch drop Bo's pending "x". Ann's stays pending because no new friend
  // list has been set, so she reads as stored "a" plus "x".
  EXPECT_EQ(window->currentTags(QStringLiteral("2")), QStringList()) << "the failed friend starts again from its stored tags";
  EXPECT_EQ(window->currentTags(QStringLiteral("1")), (QStringList{"a", "x"}));
  // A tag request carries the friend's complete new list, not just the added tag: "a" and "x" make
  // two entries.
  EXPECT_EQ(jsonBody(peer.requestsTo("/v1/friends/1").first()).value("tags").toArray().size(), 2);
}

// Drives the actions through a real detail pane. Each outside effect is a hook that records its
// call in a member, so the tests can compare what was asked for and in which order.
class ContactActionsTest : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    requests = std::make_unique<FriendRequests>(*api, nullptr);
    pane = std::make_unique<ContactDetail>(english(), nullptr);
    // Records each path the pane hands to the video player; an empty path means the video is taken
    // away.
    pane->setAvatarVideoHook([this](QWidget*, const QString& path) { videos << path; });
    // The one friend in the book has a remark but no nickname, and the card test falls back to
    // this entry when a lookup fails.
    book = bookOf({{"5", "Boss", "", "B"}});
    ContactActions::Hooks hooks;
    hooks.detail = [this] { return pane.get(); };
    hooks.refreshTitles = [this] { ++refreshes; };
    hooks.loadAlbumPreview = [this](const QString& id) { albums << id; };
    hooks.fetchAvatarVideo = [](const QString& videoId, std::function<void(const QString&)> done) {
      // Answers later, from the event loop, so the shown contact can change between the request
      // and the path's arrival. The path contains the id, which tells the tests whose video was
      // loaded.
      QTimer::singleShot(10, [videoId, done] { done("/videos/" + videoId); });
    };
    hooks.ownUserId = [] { return QStringLiteral("1"); };
    hooks.showMyProfileCard = [this] { ++ownCards; };
    hooks.findContact = [this](const QString& id) { return book.find(id.toStdString()); };
    // Reads `groupAllows` when the hook is called, so a test can change the permission after the
    // set-up.
    hooks.groupAllowsAdd = [this](const QString&, std::function<void(bool, bool)> done) { done(true, groupAllows); };
    hooks.showNewFriends = [this](const FoundUser& user) { shownNew << user.id; };
    hooks.cursorPos = [] { return QPoint(30, 40); };
    actions = std::make_unique<ContactActions>(*api, requests.get(), english(), hooks, nullptr);
    // Joins the pane's signals to the actions; the edit tests depend on it, since they press the
    // pane's buttons and expect requests at the peer.
    actions->connectDetail(pane.get());
  }

  // The actions use the requests and the pane by plain pointer, so they are declared last and
  // destroyed before both.
  std::unique_ptr<FriendRequests> requests;
  std::unique_ptr<ContactDetail> pane;
  std::unique_ptr<ContactActions> actions;
  ContactBook book;
  QList<QString> videos;
  QList<QString> albums;
  QList<QString> shownNew;
  int refreshes = 0;
  int ownCards = 0;
  bool groupAllows = true;
};

TEST_F(ContactActionsTest, OnlyTheLatestContactsProfileIsShown) {
  // This answer is held back for 300 ms so that the second contact's reply overtakes it.
  peer.route("GET", "/v1/users/5", delayed(ok(R"({"username":"five","avatar_video_file_id":77})"), 300));
  // The slash in the id must arrive percent-encoded; left as it is, it would split the id into two
  // path segments.
  peer.route("GET", "/v1/users/a%2Fb", ok(R"({"username":"six","avatar_video_file_id":88})"));
  pane->setFriend(entryOf({"5", "", "Five"}));
  actions->loadContactProfile(QStringLiteral("5"));
  pane->setFriend(entryOf({"a/b", "", "Six"}));
  actions->loadContactProfile(QStringLiteral("a/b"));
  ASSERT_TRUE(TestPeer::waitFor([this] { return videos.contains("/videos/88"); }));
  // Waits well past the 300 ms reply and the 10 ms video hook, so a late result for the first
  // contact would have shown up by now.
  QTest::qWait(500);
  // The album preview is asked for with each load, without waiting for the profile reply, so both
  // ids are here in call order.
  EXPECT_EQ(albums, (QList<QString>{"5", "a/b"}));
  EXPECT_TRUE(pane->visibleTexts().contains("Tessavo ID: six"));
  EXPECT_FALSE(videos.contains("/videos/77"));
}

TEST_F(ContactActionsTest, ZeroVideoIdClearsThePreviousVideo) {
  pane->setFriend(entryOf({"5", "", "Five"}));
  // Here the video id comes as a string, while the other profiles send a number; both forms are
  // accepted.
  peer.route("GET", "/v1/users/5", ok(R"({"avatar_video_file_id":"12"})"));
  actions->loadContactProfile(QStringLiteral("5"));
  ASSERT_TRUE(TestPeer::waitFor([this] { return videos.contains("/videos/12"); }));
  videos.clear();
  peer.route("GET", "/v1/users/5", ok(R"({"avatar_video_file_id":0})"));
  actions->loadContactProfile(QStringLiteral("5"));
  // A zero id passes an empty path on at once. The extra 100 ms would expose a "/videos/0" from
  // the 10 ms fetch hook, and the list must hold just the one empty entry.
  ASSERT_TRUE(TestPeer::waitFor([this] { return !videos.isEmpty(); }));
  QTest::qWait(100);
  EXPECT_EQ(videos, QList<QString>{""});
}

TEST_F(ContactActionsTest, FriendEditsReportOnTheDetailAndRefreshTitles) {
  pane->setFriend(entryOf({"5", "Boss", "Ann"}));
  peer.route("PATCH", "/v1/friends/5", PeerResponse::envelope(1002));
  // The first press only arms the button, so the route for the delete can still be set before the
  // second press sends it.
  pane->confirmDelete();
  peer.route("DELETE", "/v1/friends/5", ok());
  pane->confirmDelete();
  ASSERT_TRUE(TestPeer::waitFor([this] { return refreshes == 1; }));
  // The remark edit runs into the refused PATCH route: its error text appears on the pane and the
  // refresh count stays at the 1 left by the delete.
  pane->editRemarkTags();
  pane->setEditorTexts(QStringLiteral("Chief"), QString());
  pane->saveRemarkTags();
  ASSERT_TRUE(TestPeer::waitFor([this] { return !pane->resultText().isEmpty(); }));
  EXPECT_EQ(pane->resultText(), english().errorText(1002));
  EXPECT_EQ(refreshes, 1);
  peer.route("POST", "/v1/blocks", ok());
  pane->confirmBlock();
  pane->confirmBlock();
  ASSERT_TRUE(TestPeer::waitFor([this] { return pane->resultText() == "Added to Blacklist"; }));
  EXPECT_EQ(refreshes, 1) << "blocking does not refresh the titles";
}

TEST_F(ContactActionsTest, AvatarProfileCards) {
  // User 1 is the own id from the hook, so the own card is asked for and no user card is created.
  actions->openAvatarProfile(QStringLiteral("s_1_9"), QStringLiteral("1"));
  EXPECT_EQ(ownCards, 1);
  EXPECT_EQ(actions->userCard(), nullptr);

  peer.route("GET", "/v1/users/9", ok(R"({"id":"9","nickname":"Nine","region":"Rome"})"));
  groupAllows = false;
  actions->openAvatarProfile(QStringLiteral("g_3"), QStringLiteral("9"));
  ASSERT_TRUE(TestPeer::waitFor([this] { return actions->userCard() != nullptr; }));
  EXPECT_EQ(actions->userCard()->visibleTexts(), (QStringList{"Nine", "Region: Rome"})) << "the group forbids adding";
  // Hidden so that the next wait on `isVisible()` proves a new opening; the card object stays and
  // a null check would no longer tell.
  actions->userCard()->hide();

  // `groupAllows` is still false here, yet "Add" is offered: the group's permission does not apply
  // to this conversation, unlike g_3 above.
  actions->openAvatarProfile(QStringLiteral("s_1_9"), QStringLiteral("9"));
  ASSERT_TRUE(TestPeer::waitFor([this] { return actions->userCard()->isVisible(); }));
  UserProfileCard* card = actions->userCard();
  EXPECT_EQ(card->visibleTexts().last(), "Add");
  card->clickAction();
  ASSERT_TRUE(TestPeer::waitFor([this] { return !shownNew.isEmpty(); }));
  EXPECT_EQ(shownNew, QList<QString>{"9"});

  // A friend's card still shows when the lookup fails, from the contact book.
  card->hide();
  // The lookup fails, but user 5 is in the book: the title comes from the remark "Boss", and a
  // friend gets "Message" where a stranger gets "Add".
  peer.route("GET", "/v1/users/5", PeerResponse::envelope(1002));
  actions->openAvatarProfile(QStringLiteral("g_3"), QStringLiteral("5"));
  ASSERT_TRUE(TestPeer::waitFor([card] { return card->isVisible(); }));
  EXPECT_EQ(actions->userCard(), card) << "one card is reused";
  EXPECT_EQ(card->visibleTexts(), (QStringList{"Boss", "Message"}));

  card->hide();
  peer.route("GET", "/v1/users/8", PeerResponse::envelope(1002));
  actions->openAvatarProfile(QStringLiteral("s_1_8"), QStringLiteral("8"));
  // There is no event to wait for when nothing should appear, so the test gives the failed lookup
  // time to be handled before it looks.
  settle();
  QTest::qWait(50);
  EXPECT_FALSE(card->isVisible()) << "a stranger whose lookup fails gets no card";
}

}  // namespace
}  // namespace pellumo::desktop
