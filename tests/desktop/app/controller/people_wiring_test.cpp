// The controller's contacts, discover and group creation wiring with the real main window against
// the local test peer: the contacts tab from the friend book, friend-request pushes and badges, the
// discover tab's pages and a new group chat from the plus menu.
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

#include "desktop/app/controller/people_wiring.h"
#include "desktop/channels/discover/channel_search_page.h"
#include "desktop/channels/discover/discover_side.h"
#include "desktop/channels/discover/discover_tab.h"
#include "desktop/moments/moments_page.h"
#include "desktop/contacts/contact_detail.h"
#include "desktop/contacts/contact_list.h"
#include "desktop/contacts/friend_requests.h"
#include "desktop/contacts/user_profile_card.h"
#include "desktop/groups/member_picker_dialog.h"
#include "desktop/main/window/main_window.h"
#include "tests/desktop/app/controller/controller_test_support.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;

// The adjacent raw strings join into one line of JSON. Bob has no remark while Cleo has the remark
// "Cousin", so the tests can tell which of the two names a row shows.
QByteArray peopleFriendBook() {
  return R"({"friends":[)"
         R"({"friend_id":"20002","nickname":"Bob","initial":"B","pinyin":"bob","version":1},)"
         R"({"friend_id":"20003","nickname":"Cleo","remark":"Cousin","initial":"C","pinyin":"cleo","version":2})"
         R"(]})";
}

// The first argument must already be a JSON array, as it is pasted in unquoted: "[]" and 0 give
// {"requests":[],"seen_ms":0}.
QByteArray requestList(const QByteArray& requests, qint64 seenMs) {
  return "{\"requests\":" + requests + ",\"seen_ms\":" + QByteArray::number(seenMs) + "}";
}

class PeopleWiringTest : public ControllerTest {
 protected:
  // Brings the controller to a signed-in main window. Routes and the saved session are in place
  // before start(), because the loading that follows sign-in would otherwise meet a peer with no
  // answers. The request list starts empty with a seen mark of 0, so no test begins with a badge.
  // Tests replace single routes afterwards.
  AppController& signedIn() {
    peer.route("GET", "/v1/conversations", PeerResponse::envelope(0, R"({"conversations":[],"has_more":false})"));
    peer.route("GET", "/v1/friends", PeerResponse::envelope(0, peopleFriendBook()));
    peer.route("GET", "/v1/friends/requests", PeerResponse::envelope(0, requestList("[]", 0)));
    EXPECT_TRUE(saveSession(store, makeSession("10001", "Ann", "a", "r")));
    routeRefresh(tokensJson("a2", "r2"));
    AppController& app = makeController();
    start();
    EXPECT_TRUE(waitMain());
    EXPECT_NE(people(), nullptr);
    return app;
  }

  // Counts since the peer started, including what sign-in caused, so a test that expects a reload
  // compares with an earlier count. Method and path must match exactly; each match adds 1 through
  // the bool.
  int requestCount(const QByteArray& method, const QByteArray& path) const {
    int count = 0;
    for (const PeerRequest& request : peer.requests()) count += request.method == method && request.path == path;
    return count;
  }

  // Gives an empty string both when there is no badge and when it is hidden. isHidden() looks at
  // the badge's own state, so a badge counts as shown even if a parent widget is not on screen.
  static QString navBadgeText(MainWindow& window, int navId) {
    auto* badge = window.navButton(navId)->findChild<QLabel*>(QStringLiteral("navBadge"));
    return badge && !badge->isHidden() ? badge->text() : QString();
  }
};

TEST_F(PeopleWiringTest, ContactsTabShowsTheFriendBookAndLoadsTheShownContact) {
  signedIn();
  // The this-> is needed: the new local already hides the method of the same name inside its own
  // initializer.
  PeopleWiring& people = *this->people();
  MainWindow& window = *mainWindow();
  ContactList* list = people.contactList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(window.sideStack()->widget(1), list);
  // The friend book loads asynchronously. Cleo is looked for by her remark, so this also checks
  // that a remark is shown in the list. The joined rows are printed if the wait runs out.
  ASSERT_TRUE(TestPeer::waitFor([&] {
    const QStringList rows = list->rowTexts();
    return rows.join(u'|').contains(QStringLiteral("Bob")) && rows.join(u'|').contains(QStringLiteral("Cousin"));
  }, 8000)) << list->rowTexts().join(u'|').toStdString();

  // Selecting a friend shows the detail and loads that user's profile.
  peer.route("GET", "/v1/users/20002", PeerResponse::envelope(0, R"({"id":"20002","nickname":"Bob"})"));
  window.showContactsTab();
  // Emitting the signal stands in for a click. The page and user id are checked right after it
  // without waiting, so the switch must happen inside the emit; the profile request may follow
  // later.
  emit list->contactSelected(QStringLiteral("20002"));
  EXPECT_EQ(window.contactsStack()->currentWidget(), people.contactDetail());
  EXPECT_EQ(people.contactDetail()->userId(), QStringLiteral("20002"));
  EXPECT_TRUE(TestPeer::waitFor([&] { return requestCount("GET", "/v1/users/20002") == 1; }));

  // Someone who is no friend shows the empty page.
  emit list->contactSelected(QStringLiteral("30003"));
  // 30003 is not in the friend book, and index 0 of the stack is the empty page.
  EXPECT_EQ(window.contactsStack()->currentIndex(), 0);
}

TEST_F(PeopleWiringTest, FriendRequestPushReloadsRequestsAndTheNewFriendsBadges) {
  signedIn();
  PeopleWiring& people = *this->people();
  MainWindow& window = *mainWindow();
  ASSERT_TRUE(TestPeer::waitFor([&] { return requestCount("GET", "/v1/friends/requests") >= 1; }, 8000));
  // The first load has to be finished, seen mark included, before the route changes. Otherwise the
  // empty badge below would prove nothing, and the new requests could arrive through the initial
  // load instead of the push.
  ASSERT_TRUE(TestPeer::waitFor([&] { return people.friendRequests()->seenKnown(); }));
  EXPECT_EQ(navBadgeText(window, MainWindow::NavContacts), QString());

  // Both requests were created after the seen mark, 500 and 700 against 100, so both count as
  // unseen and the badges should read 2.
  peer.route("GET", "/v1/friends/requests",
             PeerResponse::envelope(0, requestList(R"([{"id":"r1","from_id":"30003","from_nickname":"Dan",)"
                                                   R"("status":0,"created_ms":500},)"
                                                   R"({"id":"r2","from_id":"30004","from_nickname":"Eve",)"
                                                   R"("status":0,"created_ms":700}])",
                                                   100)));
  const int before = requestCount("GET", "/v1/friends/requests");
  // notify is tried again until it reports success, as the push connection may not be up yet. The
  // payload is an empty object, so the two requests can reach the client only by a reload from the
  // server.
  ASSERT_TRUE(TestPeer::waitFor([&] { return frames.notify("friend_request", "{}"); }, 8000));
  ASSERT_TRUE(TestPeer::waitFor([&] { return people.friendRequests()->unseenCount() == 2; }, 8000));
  // Greater than, not exactly one more, because the number of reloads is not fixed here.
  EXPECT_GT(requestCount("GET", "/v1/friends/requests"), before);
  EXPECT_EQ(navBadgeText(window, MainWindow::NavContacts), QStringLiteral("2"));
  ASSERT_FALSE(people.contactList()->rowTexts().isEmpty());
  // The new-friends entry is the first row, and its text ends with a space and the unseen count.
  EXPECT_TRUE(people.contactList()->rowTexts().first().endsWith(QStringLiteral(" 2")))
      << people.contactList()->rowTexts().first().toStdString();

  // Opening the new-friends entry marks the newest request as seen on the server.
  peer.route("PUT", "/v1/friends/requests/seen", PeerResponse::envelope(0));
  window.showContactsTab();
  emit people.contactList()->contactSelected(QStringLiteral("new_friends"));
  // Compares addresses alone; the cast matches as long as QWidget sits at the start of the panel
  // object.
  EXPECT_EQ(window.contactsStack()->currentWidget(), reinterpret_cast<QWidget*>(people.newFriendsPanel()));
  ASSERT_TRUE(TestPeer::waitFor([&] { return requestCount("PUT", "/v1/friends/requests/seen") == 1; }));
  const QList<PeerRequest> seen = peer.requestsTo("/v1/friends/requests/seen");
  const QJsonObject body = QJsonDocument::fromJson(seen.first().body).object();
  // The mark sent is the creation time of the newer request, 700, not the current time or the
  // number of requests.
  EXPECT_EQ(body.value(QStringLiteral("seen_ms")).toInteger(), 700) << seen.first().body.toStdString();
}

// A plain member's card of another member, not a friend: "Add friend" follows the group's rule,
// also when the member list answers before the group's information.
TEST_F(PeopleWiringTest, AMemberCardOffersAddingOnlyWhereTheGroupAllowsIt) {
  signedIn();
  peer.route("GET", "/v1/groups/5/members",
             PeerResponse::envelope(0, R"({"members":[{"user_id":"10001","role":0},{"user_id":"30003","role":0}]})"));
  peer.route("GET", "/v1/users/30003", PeerResponse::envelope(0, R"({"id":"30003","nickname":"Dana"})"));
  // The forbidden case runs first, so the allowed pass also shows that the earlier answer does not
  // stick to the card.
  for (const bool forbid : {true, false}) {
    SCOPED_TRACE(forbid ? "adding forbidden" : "adding allowed");
    PeerResponse info = PeerResponse::envelope(
        0, QByteArray(R"({"id":"5","name":"Hikers","my_role":0,"settings":{"forbid_add_friend":)") +
               (forbid ? "true" : "false") + "}}");
    // Holds back the group's information so the member list, which has no delay, can answer first.
    info.delayMs = 600;
    peer.route("GET", "/v1/groups/5", info);
    // The second pass already has lookups from the first, so the wait below asks for more than
    // this count rather than for a fixed number.
    const auto lookups = peer.requestsTo("/v1/users/30003").size();
    people()->openAvatarProfile(QStringLiteral("g_5"), QStringLiteral("30003"));
    ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo("/v1/users/30003").size() > lookups; }, 8000));
    UserProfileCard* card = nullptr;
    // The card is found anew on each try, as it may not exist at first. Visibility and user id are
    // both required, and the pointer stays set for the checks that follow.
    ASSERT_TRUE(TestPeer::waitFor([&] {
      card = mainWindow()->findChild<UserProfileCard*>();
      return card && card->isVisible() && card->user().userId == QStringLiteral("30003");
    }));
    // Checked once with no further wait, so the card must already carry the group's rule when it
    // appears, in spite of the delay. With forbid true, canAdd is false and the button is hidden.
    EXPECT_EQ(card->user().canAdd, !forbid);
    auto* add = card->findChild<QPushButton*>(QStringLiteral("primaryButton"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->isVisible(), !forbid);
    // Without this the card of the first pass, still visible with the same user id, would satisfy
    // the next pass's wait at once.
    card->hide();
  }
}

TEST_F(PeopleWiringTest, DiscoverTabHostsTheChannelSearchPageAndFetchesLinksWhenShown) {
  signedIn();
  PeopleWiring& people = *this->people();
  MainWindow& window = *mainWindow();
  DiscoverTab* tab = people.discoverTab();
  ASSERT_NE(tab, nullptr);
  EXPECT_FALSE(tab->isVisible());
  // Routed before the tab is shown, since showing it is what should trigger the fetch.
  peer.route("GET", "/v1/discover/links",
             PeerResponse::envelope(0, R"({"links":[{"id":"1","title":"Help","url":"https://help.example/"}]})"));

  window.showDiscoverTab();
  // The moments row comes first; the public channels row shows the channel search page.
  EXPECT_EQ(window.mainStack()->currentWidget(), reinterpret_cast<QWidget*>(window.momentsPage()));
  EXPECT_EQ(window.sideStack()->currentWidget(), reinterpret_cast<QWidget*>(tab->side()));
  ASSERT_TRUE(TestPeer::waitFor([&] { return requestCount("GET", "/v1/discover/links") == 1; }));
  // Choosing a row on the side changes the main area: row 0 is the moments page checked above, row
  // 1 the channel search page.
  tab->side()->setCurrentRow(1);
  EXPECT_EQ(window.mainStack()->currentWidget(), reinterpret_cast<QWidget*>(tab->page()));
  EXPECT_TRUE(TestPeer::waitFor([&] { return tab->side()->count() > 1; }));
}

TEST_F(PeopleWiringTest, CreateGroupRequestRunsThePickerCreatesTheGroupAndOpensIt) {
  signedIn();
  PeopleWiring& people = *this->people();
  MainWindow& window = *mainWindow();
  // The friend book must have reached the window before the picker opens, so that the two ids
  // picked below are known contacts.
  ASSERT_TRUE(TestPeer::waitFor([&] { return window.isContact(QStringLiteral("20003")); }, 8000));
  peer.route("POST", "/v1/groups", PeerResponse::envelope(0, R"({"id":"55"})"));

  QStringList offered;
  // Takes the place of running the dialog, so the test picks members in code and returns the
  // dialog's result itself. It accepts only if the picker would let a user finish; a rejection
  // makes the wait for the POST fail.
  people.runGroupPicker = [&offered](MemberPickerDialog& picker) {
    offered.append(QStringLiteral("shown"));
    picker.togglePick(QStringLiteral("20002"));
    picker.togglePick(QStringLiteral("20003"));
    return picker.finishEnabled() ? int(QDialog::Accepted) : int(QDialog::Rejected);
  };
  emit window.createGroupRequested();
  // Checked straight after the emit, so the picker has to run within it, and exactly once.
  EXPECT_EQ(offered.size(), 1);
  ASSERT_TRUE(TestPeer::waitFor([&] { return requestCount("POST", "/v1/groups") == 1; }));
  const QJsonObject body = QJsonDocument::fromJson(peer.requestsTo("/v1/groups").first().body).object();
  // The ids are sent as strings in the order they were picked, without the signed-in user 10001.
  EXPECT_EQ(body.value(QStringLiteral("member_ids")).toArray(), (QJsonArray{"20002", "20003"}));
  // The new group's id comes from the server's reply: "55" becomes the conversation "g_55", which
  // opens without further input.
  EXPECT_TRUE(TestPeer::waitFor([&] { return window.currentConversationId() == QStringLiteral("g_55"); }));
}

}  // namespace
}  // namespace pellumo::desktop::test
