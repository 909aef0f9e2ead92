// Lists the service sends in bulk, as the signed-in program meets them against the local peer: a
// group of 100,000 members in its information panel, 10,000 friend requests after one push, and
// 10,000 announcements for a list that asked for 20. Each is held and shown within its bound.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QToolButton>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "desktop/app/controller/account.h"
#include "desktop/app/controller/chat_wiring.h"
#include "desktop/app/controller/window_wiring.h"
#include "desktop/host/api_client.h"
#include "desktop/host/api_result.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/app/controller/oauth_wiring.h"
#include "desktop/app/controller/people_wiring.h"
#include "desktop/app/shell/tray_icon.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/contacts/contact_list.h"
#include "desktop/contacts/friend_requests.h"
#include "desktop/contacts/new_friends_panel.h"
#include "desktop/directory/title_cache.h"
#include "desktop/groups/group_manager.h"
#include "desktop/groups/panel/group_info_panel.h"
#include "desktop/groups/panel/group_members_dialog.h"
#include "desktop/main/window/main_window.h"
#include "desktop/settings/announcements.h"
#include "desktop/settings/pages/announcements_dialog.h"
#include "tests/desktop/app/controller/controller_test_support.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;

constexpr int kMembers = 100000;
constexpr int kRequests = 10000;
constexpr int kAnnouncements = 10000;

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Groups g_<kFirstGroup + i>, each with the one member kFirstMember + i, who sent its last message.
constexpr int kFirstGroup = 9000000;
constexpr int kFirstMember = 50000000;

QByteArray groupsOfNamelessSenders(int groups) {
  QByteArray list = R"({"conversations":[)";
  for (int i = 0; i < groups; ++i) {
    if (i > 0) list += ',';
    list += QStringLiteral(R"({"conv_id":"g_%1","conv_type":2,"version":%2,"last_message":)"
                           R"({"sender_id":"%3","send_time_ms":%4,"text":{"text":"hello %2"}}})")
                .arg(kFirstGroup + i)
                .arg(i + 1)
                .arg(kFirstMember + i)
                .arg(1'700'000'000'000 + qint64(i) * 1000)
                .toUtf8();
  }
  return list + R"(],"has_more":false})";
}

PeerResponse onlyMember(int member) {
  return PeerResponse::envelope(
      0, QStringLiteral(R"({"members":[{"user_id":"%1","group_nickname":"Member %1"}]})").arg(member).toUtf8());
}

int rowsNamingTheirSender(const ConversationSync& sync) {
  int count = 0;
  const RowList rows = sync.rows();
  for (qsizetype k = 0; k < rows.size(); ++k) count += rows.at(k).preview.startsWith(QStringLiteral("Member "));
  return count;
}

class BulkListsTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    if (HasFatalFailure()) return;
    routeRefresh(tokensJson(QStringLiteral("a2"), QStringLiteral("r2")));
    peer.route("GET", "/v1/conversations",
               PeerResponse::envelope(0, R"({"conversations":[{"conv_id":"g_77","conv_type":2,"version":1}],)"
                                         R"("has_more":false})"));
    peer.route("GET", "/v1/friends/requests", PeerResponse::envelope(0, R"({"requests":[],"seen_ms":100})"));
  }

  void signedIn() {
    ASSERT_TRUE(saveSession(store, makeSession(QStringLiteral("10001"), QStringLiteral("Ann"), QStringLiteral("a"),
                                               QStringLiteral("r"))));
    makeController();
    start();
    ASSERT_TRUE(waitMain());
  }

  // User records asked for by id: the names the program fetched.
  [[nodiscard]] int userLookups() const {
    int count = 0;
    for (const PeerRequest& request : peer.requests()) {
      count += request.method == "GET" && request.path.startsWith("/v1/users/") && request.path != "/v1/users/me" &&
               !request.path.startsWith("/v1/users/me/");
    }
    return count;
  }

  static void wait(int ms) { TestPeer::waitFor([] { return false; }, ms); }

  // The conversations the sync requests from the `from`th on named.
  [[nodiscard]] std::set<std::string> namedInSyncs(size_t from) const {
    std::set<std::string> named;
    const std::vector<v1::Frame> syncs = frames.framesOf(v1::CMD_SYNC);
    for (size_t i = from; i < syncs.size(); ++i) {
      v1::SyncReq request;
      if (!request.ParseFromString(syncs[i].payload())) continue;
      for (const v1::ConvSeq& entry : request.convs()) named.insert(entry.conv_id());
    }
    return named;
  }
};

// 100,000 members, of whom none has a name of their own: the panel shows its grid and the way to the
// rest, names are asked for what is shown, and the whole list is a view without a widget per row.
TEST_F(BulkListsTest, AGroupOfAHundredThousandMembersShowsItsGridAndListsTheRest) {
  QJsonArray members;
  for (int i = 0; i < kMembers; ++i) {
    members.append(QJsonObject{{"user_id", QString::number(30000000 + i)}, {"role", i == 0 ? 2 : 0}});
  }
  members.append(QJsonObject{{"user_id", "10001"}, {"role", 0}});
  peer.route("GET", "/v1/groups/77",
             PeerResponse::envelope(0, R"({"id":"77","conv_id":"g_77","name":"Everyone","my_role":0,"member_count":100001})"));
  peer.route("GET", "/v1/groups/77/members", PeerResponse::envelope(0, compact(QJsonObject{{"members", members}})));
  signedIn();
  mainWindow()->showConversation(QStringLiteral("g_77"));
  ChatPanel* chat = mainWindow()->chatPanel();
  ASSERT_NE(chat, nullptr);
  chats()->openConversationInfo(chat, QStringLiteral("g_77"));
  auto* panel = chat->findChild<GroupInfoPanel*>();
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(TestPeer::waitFor([panel] { return panel->manager()->members().size() == kMembers + 1; }, 30000));
  ASSERT_TRUE(TestPeer::waitFor([this] { return titleCache()->cachedMemberIds("g_77").size() == kMembers + 1; }, 30000));
  wait(500);

  int cells = 0;
  for (auto* cell : panel->findChildren<QToolButton*>(QStringLiteral("groupMemberCell"))) cells += !cell->isHidden();
  EXPECT_EQ(cells, GroupInfoPanel::kGridMemberLimit);
  EXPECT_TRUE(panel->moreMembersButton()->isVisibleTo(panel));
  const int gridLookups = userLookups();
  EXPECT_GT(gridLookups, 0);
  EXPECT_LE(gridLookups, GroupInfoPanel::kGridMemberLimit);

  const qsizetype widgets = panel->findChildren<QWidget*>().size();
  panel->moreMembersButton()->click();
  GroupMembersDialog* dialog = panel->membersDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->rowCount(), kMembers + 1);
  EXPECT_LE(panel->findChildren<QWidget*>().size() - widgets, 12);
  dialog->listView()->scrollToBottom();
  const QString last = dialog->visibleIds().last();
  EXPECT_EQ(last, QStringLiteral("10001"));
  ASSERT_TRUE(TestPeer::waitFor([&] {
    for (const PeerRequest& request : peer.requestsTo("/v1/users/30099999")) return !request.path.isEmpty();
    return false;
  }));
  wait(500);
  // The rows in view, and no more.
  EXPECT_LE(userLookups() - gridLookups, dialog->visibleIds().size() + 1);
}

// 10,000 new requests arrive after one push: one balloon that counts them, one redraw of the lists
// that show names, and a page that makes no widget per request.
TEST_F(BulkListsTest, TenThousandFriendRequestsAreOneNoticeAndAListWithoutAWidgetEach) {
  signedIn();
  FriendRequests* requests = people()->friendRequests();
  ASSERT_TRUE(TestPeer::waitFor([requests] { return requests->seenKnown(); }, 8000));
  TrayIcon* tray = trayIcon();
  ASSERT_NE(tray, nullptr);
  NewFriendsPanel* page = people()->newFriendsPanel();
  ASSERT_NE(page, nullptr);
  const qsizetype pageWidgets = page->findChildren<QWidget*>().size();
  const int balloons = tray->balloonsShown();
  QSignalSpy titleChanges(titleCache(), &TitleCache::changed);

  QJsonArray list;
  for (int i = 0; i < kRequests; ++i) {
    list.append(QJsonObject{{"id", QStringLiteral("q%1").arg(i)},
                            {"from_id", QString::number(40000000 + i)},
                            {"from_nickname", QStringLiteral("Person %1").arg(i)},
                            {"from_avatar_file_id", QStringLiteral("f%1").arg(i)},
                            {"greeting", QStringLiteral("hello")},
                            {"status", 0},
                            {"created_ms", 1000.0 + i}});
  }
  peer.route("GET", "/v1/friends/requests",
             PeerResponse::envelope(0, compact(QJsonObject{{"requests", list}, {"seen_ms", 100}})));
  ASSERT_TRUE(TestPeer::waitFor([&] { return frames.notify("friend_request", "{}"); }, 8000));
  ASSERT_TRUE(TestPeer::waitFor([requests] { return requests->requests().size() == kRequests; }, 15000));
  wait(300);

  EXPECT_EQ(tray->balloonsShown(), balloons + 1);
  EXPECT_EQ(tray->lastBody(), QStringLiteral("[10000] Person 9999 wants to add you as a friend"));
  // The senders' names and pictures reach the title cache in one step.
  EXPECT_LE(titleChanges.count(), 2);

  // The same list again: no balloon, nothing handed over again.
  const int changesBefore = int(titleChanges.count());
  const qsizetype loads = peer.requestsTo("/v1/friends/requests").size();
  QSignalSpy reloaded(requests, &FriendRequests::changed);
  requests->load();
  ASSERT_TRUE(reloaded.wait(15000));
  EXPECT_GT(peer.requestsTo("/v1/friends/requests").size(), loads);
  wait(300);
  EXPECT_EQ(tray->balloonsShown(), balloons + 1);
  EXPECT_EQ(titleChanges.count(), changesBefore);

  MainWindow& window = *mainWindow();
  window.showContactsTab();
  emit people()->contactList()->contactSelected(QStringLiteral("new_friends"));
  EXPECT_EQ(window.contactsStack()->currentWidget(), static_cast<QWidget*>(page));
  EXPECT_EQ(page->requestList()->model()->rowCount(), kRequests);
  EXPECT_EQ(page->findChildren<QWidget*>().size(), pageWidgets);

  // The senders' names and pictures reach the title cache for the rows painted, not for the list.
  const auto picturesKnown = [this] {
    int known = 0;
    for (int i = 0; i < kRequests; ++i) known += titleCache()->userAvatarFileId(QString::number(40000000 + i)).isEmpty() ? 0 : 1;
    return known;
  };
  QListView* view = page->requestList();
  const int rowsInView = view->viewport()->height() / std::max(1, view->sizeHintForRow(0)) + 2;
  ASSERT_TRUE(TestPeer::waitFor([&] { return picturesKnown() > 0; }, 5000));
  EXPECT_LE(picturesKnown(), rowsInView);
  view->scrollToBottom();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !titleCache()->userAvatarFileId(QString::number(40000000 + kRequests - 1)).isEmpty(); }, 5000));
  EXPECT_EQ(titleCache()->convTitle(QStringLiteral("s_10001_%1").arg(40000000 + kRequests - 1)), QStringLiteral("Person %1").arg(kRequests - 1));
  EXPECT_LE(picturesKnown(), 2 * rowsInView);
}

// 10,000 announcements answer a list that asked for 20: twenty are held and shown, as rows painted by
// the view, and a body of megabytes shows a bounded page.
TEST_F(BulkListsTest, TenThousandAnnouncementsForAListOfTwentyShowTwenty) {
  QJsonArray items;
  for (int i = 0; i < kAnnouncements; ++i) {
    items.append(QJsonObject{{"id", QStringLiteral("n%1").arg(i)},
                             {"title", QStringLiteral("News %1").arg(i)},
                             {"content", i == 0 ? QString(4 << 20, u'x') : QStringLiteral("Body")},
                             {"published_ms", 1700000000000.0 - i}});
  }
  peer.route("GET", "/v1/announcements", PeerResponse::envelope(0, compact(QJsonObject{{"announcements", items}})));
  signedIn();
  Announcements* service = oauth()->announcements();
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(TestPeer::waitFor([service] { return service->isLoaded(); }, 15000));
  EXPECT_EQ(service->items().size(), kAnnouncementListLimit);
  EXPECT_EQ(service->items().first().content.size(), kAnnouncementContentLimit);

  oauth()->showAnnouncements();
  AnnouncementsDialog* dialog = oauth()->announcementsDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(TestPeer::waitFor([dialog] { return dialog->rowTexts().size() == kAnnouncementListLimit; }, 15000));
  EXPECT_EQ(dialog->listView()->model()->rowCount(), kAnnouncementListLimit);
  EXPECT_EQ(dialog->rowTexts().first(), QStringLiteral("News 0\n") + announcementTimeText(1700000000000));
}

// Thousands of conversations with people whose names the program does not know yet: the title
// cache asks for a few at a time and leaves the rest, so every update wants every conversation
// looked after again. An incoming message hands on its own conversation and a bounded slice of
// that walk per event-loop turn, never the whole list at once, and the walk still reaches them all.
// The engine asks the service only for what it has not seen, never again for the whole list.
TEST_F(BulkListsTest, AnIncomingMessageHandsOnABoundedSliceWhateverTheListLength) {
  int round = 0;
  for (const int count : {3000, 12000}) {
    SCOPED_TRACE(count);
    ++round;
    const size_t roundStart = frames.framesOf(v1::CMD_SYNC).size();
    QByteArray list = R"({"conversations":[)";
    for (int i = 0; i < count; ++i) {
      if (i > 0) list += ',';
      list += QStringLiteral(R"({"conv_id":"s_%1_10001","conv_type":1,"version":%2,"last_message":)"
                             R"({"sender_id":"%1","send_time_ms":%3,"text":{"text":"hello %2"}}})")
                  .arg(40000000 + i)
                  .arg(i + 1)
                  .arg(1'700'000'000'000 + qint64(i) * 1000)
                  .toUtf8();
    }
    list += R"(],"has_more":false})";
    peer.route("GET", "/v1/conversations", PeerResponse::envelope(0, list));
    ASSERT_TRUE(saveSession(store, makeSession(QStringLiteral("10001"), QStringLiteral("Ann"), QStringLiteral("a"),
                                               QStringLiteral("r"))));
    makeController();
    start();
    ASSERT_TRUE(waitMain(round));
    ConversationSync* sync = ofAccount(&Account::conversationSync);
    ASSERT_NE(sync, nullptr);
    ASSERT_TRUE(TestPeer::waitFor([sync, count] { return sync->rows().size() == count; }, 30000));
    WindowWiring* wiring = windowWiring();
    ASSERT_NE(wiring, nullptr);
    wait(300);
    EXPECT_LE(wiring->mostIdsInATurn(), WindowWiring::kWalkSlice);
    // The engine is handed every listed conversation, and a sync names each once.
    ASSERT_TRUE(TestPeer::waitFor([&] { return namedInSyncs(roundStart).size() >= size_t(count); }, 30000));
    wait(300);
    const int syncsBefore = frames.count(v1::CMD_SYNC);

    wiring->resetIdCounts();
    const QString changedId = QStringLiteral("s_%1_10001").arg(40000000 + count / 2);
    const auto update = [&](int version, const QString& text, const QString& maxSeq) {
      ApiResult reply;
      reply.data = QStringLiteral(R"({"conversations":[{"conv_id":"%1","conv_type":1,"version":%2,%3)"
                                  R"("last_message":{"sender_id":"%4","send_time_ms":1800000000000,)"
                                  R"("text":{"text":"%5"}}}]})")
                       .arg(changedId)
                       .arg(version)
                       .arg(maxSeq)
                       .arg(40000000 + count / 2)
                       .arg(text)
                       .toUtf8();
      sync->onPageApplied(reply);
    };
    update(count + 1, QStringLiteral("new"), QString());
    EXPECT_EQ(sync->rows().first().preview, QStringLiteral("new"));
    wait(300);
    EXPECT_GE(wiring->mostIdsInATurn(), 1);
    EXPECT_LE(wiring->mostIdsInATurn(), WindowWiring::kWalkSlice + 1);
    // The names are still asked for, a few at a time.
    EXPECT_GT(userLookups(), 0);
    // Nothing the engine has not seen: no sync, where each update once asked for every conversation.
    EXPECT_EQ(frames.count(v1::CMD_SYNC), syncsBefore);

    // The list shows a message the engine has not seen: a sync of that conversation alone, once.
    update(count + 2, QStringLiteral("newer"), QStringLiteral(R"("max_seq":5,)"));
    ASSERT_TRUE(TestPeer::waitFor([&] { return frames.count(v1::CMD_SYNC) > syncsBefore; }, 5000));
    update(count + 3, QStringLiteral("newest"), QStringLiteral(R"("max_seq":5,)"));
    wait(300);
    ASSERT_EQ(frames.count(v1::CMD_SYNC), syncsBefore + 1);
    v1::SyncReq asked;
    ASSERT_TRUE(asked.ParseFromString(frames.framesOf(v1::CMD_SYNC).back().payload()));
    ASSERT_EQ(asked.convs_size(), 1);
    EXPECT_EQ(asked.convs(0).conv_id(), changedId.toStdString());
    EXPECT_EQ(asked.convs(0).seq(), 0u);
    resetController();
  }
}

// A list of many groups whose last messages come from members the program has no name for: a member
// list is asked for each, and each answer brings names. They are shown together at most once per
// interval, where each answer once made every row of the list again (a long list froze for minutes).
TEST_F(BulkListsTest, NamesFromAMemberListPerGroupAreShownTogetherNotWithAPassOverTheListEach) {
  constexpr int kGroups = 1500;
  for (int i = 0; i < kGroups; ++i) {
    peer.route("GET", "/v1/groups/" + QByteArray::number(kFirstGroup + i) + "/members", onlyMember(kFirstMember + i));
  }
  peer.route("GET", "/v1/conversations", PeerResponse::envelope(0, groupsOfNamelessSenders(kGroups)));
  QElapsedTimer clock;
  clock.start();
  signedIn();
  ConversationSync* sync = ofAccount(&Account::conversationSync);
  ASSERT_NE(sync, nullptr);
  // Every row shows its sender's name, once its group's member list came.
  const auto named = [sync] { return sync->rows().size() == kGroups && rowsNamingTheirSender(*sync) == kGroups; };
  ASSERT_TRUE(TestPeer::waitFor(named, 20000)) << [&] {
    int asked = 0;
    for (const PeerRequest& request : peer.requests()) asked += request.path.endsWith("/members");
    const RowList rows = sync->rows();
    return QStringLiteral("asked %1, shown %2 of %3, first %4").arg(asked).arg(rowsNamingTheirSender(*sync)).arg(rows.size()).arg(rows.size() ? rows.at(0).preview : QString()).toStdString();
  }();
  const qint64 elapsed = clock.elapsed();
  WindowWiring* wiring = windowWiring();
  ASSERT_NE(wiring, nullptr);
  // One pass at the window's making, then one per interval at most: far fewer than the answers.
  EXPECT_LE(wiring->directoryPushes(), 2 + elapsed / WindowWiring::kNamesShownEveryMs)
      << "elapsed " << elapsed << " ms";
  EXPECT_LT(wiring->directoryPushes(), kGroups / 2);
}

// The user's groups reach the window's search as the title cache made them, where their list was
// read: shared, not made again there, and not handed again for every name that arrives.
TEST_F(BulkListsTest, TheUsersGroupsReachTheSearchAsTheCacheMadeThemNotAgainPerName) {
  constexpr int kGroups = 3000;
  QByteArray groups = R"({"groups":[)";
  for (int i = 0; i < kGroups; ++i) {
    if (i > 0) groups += ',';
    groups += R"({"conv_id":"g_)" + QByteArray::number(kFirstGroup + i) + R"(","name":"Group )" + QByteArray::number(i) + R"("})";
  }
  peer.route("GET", "/v1/groups/mine", PeerResponse::envelope(0, groups + "]}"));
  signedIn();
  TitleCache* titles = ofAccount(&Account::titleCache);
  MainWindow* window = mainWindow();
  ASSERT_NE(titles, nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(TestPeer::waitFor([&] { return window->groupRows().size() == kGroups; }, 10000));
  EXPECT_TRUE(window->groupRows().isSharedWith(titles->groupRows()));
  const QList<MainWindow::ConversationRow> shown = window->groupRows();
  const quint64 lists = titles->listsRevision();

  titles->setUserSummary(QStringLiteral("30000001"), QStringLiteral("Bea"));
  wait(WindowWiring::kNamesShownEveryMs * 2);
  EXPECT_EQ(titles->listsRevision(), lists);
  EXPECT_TRUE(window->groupRows().isSharedWith(shown));
}

// 3,000 groups whose last messages come from members the program has no name for: a member list is
// asked for each, only a few out at once (each answer may be megabytes), and every row ends up with
// its sender's name, also those whose lists were out when the names' refresh at sign-in came.
TEST_F(BulkListsTest, MemberListsForNamelessPreviewSendersGoAFewAtATimeAndAllNamesShow) {
  constexpr int kGroups = 3000;
  peer.route("GET", "/v1/conversations", PeerResponse::envelope(0, groupsOfNamelessSenders(kGroups)));
  int asked = 0;
  int answered = 0;
  int most = 0;
  // Group kFirstGroup + i has the one member kFirstMember + i.
  peer.setHandler([&](const PeerRequest& request) {
    if (!request.path.startsWith("/v1/groups/") || !request.path.endsWith("/members")) {
      PeerResponse missing;
      missing.status = 404;
      return missing;
    }
    ++asked;
    most = std::max(most, asked - answered);
    const int group = request.path.mid(11, request.path.size() - 11 - 8).toInt();
    PeerResponse members = onlyMember(group - kFirstGroup + kFirstMember);
    members.delayMs = 2;
    return members;
  });
  ASSERT_TRUE(saveSession(store, makeSession(QStringLiteral("10001"), QStringLiteral("Ann"), QStringLiteral("a"),
                                             QStringLiteral("r"))));
  makeController();
  auto* manager = api().findChild<QNetworkAccessManager*>();
  ASSERT_NE(manager, nullptr);
  QObject::connect(manager, &QNetworkAccessManager::finished, manager, [&answered](QNetworkReply* reply) {
    answered += reply->url().path().endsWith(QLatin1String("/members"));
  });
  start();
  ASSERT_TRUE(waitMain());
  ConversationSync* sync = ofAccount(&Account::conversationSync);
  ASSERT_NE(sync, nullptr);
  const auto shown = [sync] { return rowsNamingTheirSender(*sync); };
  ASSERT_TRUE(TestPeer::waitFor([&] { return shown() == kGroups; }, 60000))
      << "asked " << asked << ", answered " << answered << ", shown " << shown();
  EXPECT_GE(most, 1);
  EXPECT_LE(most, TitleCache::kMemberListsAtOnce);
}

// The few groups of a short list have their member lists out when a names' refresh comes (at
// sign-in, or pushed), and no later answer rebuilds the list: the refresh itself asks for them again.
TEST_F(BulkListsTest, MemberListsOutAtANamesRefreshAreAskedAgainAndTheirNamesShow) {
  constexpr int kGroups = 3;
  for (int i = 0; i < kGroups; ++i) {
    PeerResponse members = onlyMember(kFirstMember + i);
    members.delayMs = 400;
    peer.route("GET", "/v1/groups/" + QByteArray::number(kFirstGroup + i) + "/members", members);
  }
  peer.route("GET", "/v1/conversations", PeerResponse::envelope(0, groupsOfNamelessSenders(kGroups)));
  signedIn();
  ConversationSync* sync = ofAccount(&Account::conversationSync);
  TitleCache* titles = ofAccount(&Account::titleCache);
  ASSERT_NE(sync, nullptr);
  ASSERT_NE(titles, nullptr);
  const auto asked = [this] {
    int count = 0;
    for (const PeerRequest& request : peer.requests()) count += request.path.endsWith("/members");
    return count;
  };
  ASSERT_TRUE(TestPeer::waitFor([&] { return asked() == kGroups; }, 10000)) << "asked " << asked();
  titles->refresh();
  const auto shown = [sync] { return rowsNamingTheirSender(*sync); };
  ASSERT_TRUE(TestPeer::waitFor([&] { return shown() == kGroups; }, 10000)) << "shown " << shown();
}

}  // namespace
}  // namespace pellumo::desktop::test
