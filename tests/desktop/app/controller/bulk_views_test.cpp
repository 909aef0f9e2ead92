// Long lists as the signed-in program shows them against the local peer: the names of a large
// group's members, the contacts column, a merged record of many messages, the open chat and a
// group renamed among thousands.
#include <QAbstractItemModel>
#include <QListView>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <string>

#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/chat_wiring.h"
#include "desktop/app/controller/people_wiring.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/dialogs/merged_dialog.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/contacts/contact_list.h"
#include "desktop/directory/title_cache.h"
#include "desktop/groups/group_manager.h"
#include "desktop/groups/panel/group_info_panel.h"
#include "desktop/groups/panel/group_members_dialog.h"
#include "desktop/directory/title_snapshot_store.h"
#include "desktop/host/engine_host.h"
#include "desktop/main/list/side_pane_search.h"
#include "desktop/main/window/main_window.h"
#include "tests/desktop/app/controller/controller_test_support.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;

// `count` friends as the service lists them, named and indexed by their first letter.
QByteArray friendsJson(int count) {
  QByteArray list = R"({"friends":[)";
  for (int i = 0; i < count; ++i) {
    if (i > 0) list += ',';
    const char letter = char('A' + i % 26);
    list += QStringLiteral(R"({"friend_id":"%1","nickname":"%2 Friend %1","initial":"%2","pinyin":"%3friend%1","version":%4})")
                .arg(40000000 + i)
                .arg(QLatin1Char(letter))
                .arg(QLatin1Char(char(letter - 'A' + 'a')))
                .arg(i + 1)
                .toUtf8();
  }
  return list + "]}";
}

// The row widgets the contacts column holds (each lives on the list's viewport).
int contactRowWidgets(const ContactList& contacts) {
  return int(contacts.listView()->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size());
}

// The sequences of the rows a list holds, top to bottom.
QList<quint64> heldSeqs(const MessageListView& list) {
  QList<quint64> seqs;
  for (const QString& key : list.rowKeys()) seqs << list.seqOfKey(key);
  return seqs;
}

// `count` groups as the service lists them, each with a picture and a picture member: the one at
// `renamed` (when not negative) named "A renamed group" with the picture "gb", the last left out
// when `dropLast`.
QByteArray groupsJson(int count, int renamed = -1, bool dropLast = false) {
  QByteArray list = R"({"groups":[)";
  for (int i = 0; i < count - (dropLast ? 1 : 0); ++i) {
    if (i > 0) list += ',';
    const bool isRenamed = i == renamed;
    list += R"({"conv_id":"g_)" + QByteArray::number(70000000 + i) + R"(","name":")" +
            (isRenamed ? QByteArray("A renamed group") : "Group " + QByteArray::number(i)) + R"(","avatar_file_id":")" +
            (isRenamed ? "gb" : "ga") + R"(","member_count":3,"grid_members":[{"user_id":")" +
            QByteArray::number(30000000 + i % 1000) + R"(","avatar_file_id":"u"}]})";
  }
  return list + "]}";
}

QString groupId(int i) { return QStringLiteral("g_") + QString::number(70000000 + i); }

// Whether the rows held are one run of messages: each the one after the row above it.
bool oneRun(const QList<quint64>& seqs) {
  for (qsizetype i = 1; i < seqs.size(); ++i) {
    if (seqs[i] != seqs[i - 1] + 1) return false;
  }
  return !seqs.isEmpty();
}

class BulkViewsTest : public ControllerTest {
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

  static void wait(int ms) { TestPeer::waitFor([] { return false; }, ms); }

  // Signed in and online, with the one-to-one chat open in the main window.
  ChatPanel* openChat() {
    peer.route("GET", "/v1/conversations",
               PeerResponse::envelope(0, R"({"conversations":[{"conv_id":"s_10001_20002","conv_type":1,"version":1}],)"
                                         R"("has_more":false})"));
    EXPECT_TRUE(saveSession(store, makeSession(QStringLiteral("10001"), QStringLiteral("Ann"), QStringLiteral("a"),
                                               QStringLiteral("r"))));
    startOnline();
    mainWindow()->showConversation(kChat);
    return mainWindow()->chatPanel();
  }

  // User records asked for by id: the names the program fetched.
  [[nodiscard]] int userLookups() const {
    int count = 0;
    for (const PeerRequest& request : peer.requests()) {
      count += request.method == "GET" && request.path.startsWith("/v1/users/") && !request.path.startsWith("/v1/users/me");
    }
    return count;
  }
};

// Thousands of friends arrive while the contacts column was never shown, and the window is
// photographed meanwhile: the column makes rows only for what a viewport holds. Shown and scrolled
// through, it holds the rows near the view and no more.
TEST_F(BulkViewsTest, FriendsOfAColumnNeverShownMakeNoRowsAndAScrollKeepsTheRowsNearTheView) {
  constexpr int kFriends = 3000;
  peer.route("GET", "/v1/friends", PeerResponse::envelope(0, friendsJson(kFriends)));
  signedIn();
  ContactList* contacts = people()->contactList();
  ASSERT_NE(contacts, nullptr);
  ASSERT_TRUE(TestPeer::waitFor([this] { return titleCache()->contactBook().friends.size() == size_t(kFriends); }, 30000));
  wait(300);
  EXPECT_FALSE(contacts->isVisible());
  EXPECT_GT(contacts->rowCount(), kFriends);
  (void)mainWindow()->grab();
  const int rowsMadeHidden = contactRowWidgets(*contacts);
  EXPECT_LE(rowsMadeHidden, 60) << "a column never laid out makes a viewport of rows at most";

  mainWindow()->showContactsTab();
  wait(200);
  ASSERT_TRUE(contacts->isVisible());
  QListView* list = contacts->listView();
  const int viewRows = list->viewport()->height() / 24 + 1;
  int most = 0;
  QScrollBar* bar = list->verticalScrollBar();
  for (int value = 0; value < bar->maximum(); value += list->viewport()->height()) {
    bar->setValue(value);
    QCoreApplication::processEvents();
    most = std::max(most, contactRowWidgets(*contacts));
  }
  EXPECT_GT(most, 0);
  EXPECT_LE(most, viewRows + 2 * ContactList::kKeptRows + 16);
  // The rows in view have their widgets.
  const QModelIndex top = list->indexAt(QPoint(1, 1));
  ASSERT_TRUE(top.isValid());
  EXPECT_NE(contacts->rowWidget(top.row()), nullptr);
}

// 100,000 friends arrive while the contacts page is open: the column and the window's search hold
// the title cache's friends themselves, not copies of them, and the column makes rows, measures and
// names only for what is in view plus a constant, wherever it is scrolled.
TEST_F(BulkViewsTest, AHundredThousandFriendsWithTheContactsPageOpenAreHeldOnceAndMakeRowsOnlyInView) {
  constexpr int kFriends = 100000;
  peer.route("GET", "/v1/friends", PeerResponse::envelope(0, friendsJson(kFriends)));
  signedIn();
  ContactList* contacts = people()->contactList();
  ASSERT_NE(contacts, nullptr);
  mainWindow()->showContactsTab();
  ASSERT_TRUE(TestPeer::waitFor([contacts] { return contacts->rowCount() > kFriends; }, 60000));
  wait(200);
  ASSERT_TRUE(contacts->isVisible());
  EXPECT_EQ(&contacts->contacts(), &titleCache()->contactBook()) << "the column shares the friends";
  EXPECT_EQ(&mainWindow()->contactIndex(), &titleCache()->contactBook()) << "the search shares the friends";

  QListView* list = contacts->listView();
  const int viewRows = list->viewport()->height() / 24 + 1;
  QScrollBar* bar = list->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  int most = 0;
  for (int step = 0; step <= 40; ++step) {
    bar->setValue(int(qint64(bar->maximum()) * step / 40));
    QCoreApplication::processEvents();
    // Widgets given back are deleted when the event loop next turns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    most = std::max(most, contactRowWidgets(*contacts));
    const QModelIndex top = list->indexAt(QPoint(1, 1));
    ASSERT_TRUE(top.isValid()) << step;
    ASSERT_NE(contacts->rowWidget(top.row()), nullptr) << step;
  }
  EXPECT_GT(most, 0);
  EXPECT_LE(most, viewRows + 2 * ContactList::kKeptRows + 16);
}

// A merged message of 100,000 messages from as many senders, pushed into the open chat and opened:
// the record is read as far as a record this program sends may reach, the viewer holds a window of
// its rows (no widget each) and asks names for those in view, scrolls through to the end mark, and
// once closed holds nothing of it.
TEST_F(BulkViewsTest, AMergedRecordOfAHundredThousandMessagesOpensAsAWindowAndGoesWhenClosed) {
  constexpr int kRecords = 100000;
  ChatPanel* panel = openChat();
  ASSERT_NE(panel, nullptr);
  v1::Message record = frames.makeIncoming(kChat.toStdString(), "20002", std::string());
  record.set_type(v1::MSG_MERGED);
  record.clear_text();
  v1::MergedContent* merged = record.mutable_merged();
  merged->set_title("Everything");
  for (int i = 0; i < kRecords; ++i) {
    v1::Message* inner = merged->add_messages();
    inner->set_sender_id(std::to_string(50000000 + i));
    inner->set_type(v1::MSG_TEXT);
    inner->set_send_time_ms(1600000000000 + qint64(i) * 1000);
    inner->mutable_text()->set_text("message " + std::to_string(i));
  }
  ASSERT_TRUE(frames.pushMessage(record));
  MessageListView* list = panel->messageList();
  ASSERT_TRUE(TestPeer::waitFor([list] { return list->rowCount() == 1; }, 30000));
  const int lookupsBefore = userLookups();
  chatBinder()->openMessage(panel, list->rowKeys().first());
  QPointer<MergedDialog> dialog = chatBinder()->mergedDialog();
  ASSERT_FALSE(dialog.isNull());
  wait(300);
  QListView* view = dialog->recordList();
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Everything"));
  EXPECT_GT(dialog->recordCount(), 10000);
  EXPECT_LT(dialog->recordCount(), kRecords) << "read within the bound of a record this program sends";
  EXPECT_LE(view->model()->rowCount(), MergedDialog::kWindowRows + 1);
  EXPECT_LE(dialog->heldRowCount(), MergedDialog::kWindowRows + 1);
  EXPECT_TRUE(view->viewport()->findChildren<QWidget*>().isEmpty()) << "rows are painted, not made of widgets";
  EXPECT_LE(userLookups() - lookupsBefore, TitleCache::kUserFetchLimit);

  QScrollBar* bar = view->verticalScrollBar();
  for (int step = 0; step < 2000 && dialog->recordOfListRow(view->model()->rowCount() - 1) >= 0; ++step) {
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    ASSERT_LE(view->model()->rowCount(), MergedDialog::kWindowRows + 1);
  }
  const int rows = view->model()->rowCount();
  EXPECT_EQ(dialog->recordOfListRow(rows - 1), -1) << "the end mark closes the record";
  EXPECT_EQ(dialog->recordOfListRow(rows - 2), dialog->recordCount() - 1);
  EXPECT_LE(dialog->heldRowCount(), MergedDialog::kWindowRows + 1);

  dialog->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  EXPECT_TRUE(dialog.isNull());
  EXPECT_EQ(chatBinder()->mergedDialog(), nullptr);
}

// Thousands of messages pushed into the open chat: the list and what the binder keeps of it hold a
// bounded window of rows. Scrolled up to the first message, the dropped rows are read again from the
// store, one run with no gap and none twice; messages arriving meanwhile are counted, not shown;
// scrolled down again the list reaches the newest; the new-messages button brings them back at once.
TEST_F(BulkViewsTest, AnOpenChatFedThousandsOfMessagesHoldsAWindowAndReadsTheRestAgain) {
  constexpr quint64 kPushed = 2500;
  constexpr int kHeldAtMost = MessageListView::kHeldRows + MessageListView::kDropSlack;
  ChatPanel* panel = openChat();
  ASSERT_NE(panel, nullptr);
  MessageListView* list = panel->messageList();
  for (quint64 i = 1; i <= kPushed; ++i) {
    ASSERT_TRUE(frames.pushMessage(frames.makeIncoming(kChat.toStdString(), "20002", "message " + std::to_string(i))));
    if (i % 50 == 0) QCoreApplication::processEvents();
  }
  ASSERT_TRUE(TestPeer::waitFor([list] { return list->newestSeq() == kPushed; }, 60000)) << list->newestSeq();
  wait(200);
  EXPECT_LE(list->rowCount(), kHeldAtMost);
  EXPECT_LE(chatBinder()->shownItemCount(panel), kHeldAtMost);
  EXPECT_GT(list->oldestSeq(), 1u) << "the oldest rows were dropped";
  EXPECT_TRUE(oneRun(heldSeqs(*list)));
  EXPECT_FALSE(list->hasNewerRows());

  // Up, a page at a time, to the first message.
  QScrollBar* bar = list->verticalScrollBar();
  quint64 oldest = list->oldestSeq();
  for (int step = 0; step < 500 && list->oldestSeq() != 1; ++step) {
    bar->setValue(0);
    QCoreApplication::processEvents();
    const QList<quint64> seqs = heldSeqs(*list);
    ASSERT_TRUE(oneRun(seqs)) << "step " << step;
    ASSERT_LE(list->oldestSeq(), oldest);
    oldest = list->oldestSeq();
    ASSERT_LE(list->rowCount(), kHeldAtMost);
  }
  ASSERT_EQ(list->oldestSeq(), 1u);
  EXPECT_TRUE(list->hasNewerRows()) << "the newest rows were dropped on the way up";
  EXPECT_LE(chatBinder()->shownItemCount(panel), kHeldAtMost);

  // Three more arrive while the reader is at the top: counted, not shown.
  const quint64 newestHeld = list->newestSeq();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(frames.pushMessage(frames.makeIncoming(kChat.toStdString(), "20002", "late " + std::to_string(i))));
  }
  ASSERT_TRUE(TestPeer::waitFor([list] { return list->unseenBadgeText() == QStringLiteral("3"); }, 8000))
      << list->unseenBadgeText().toStdString();
  EXPECT_EQ(list->newestSeq(), newestHeld);
  EXPECT_TRUE(list->isUnseenButtonShown());

  // Down again to the newest.
  quint64 newest = list->newestSeq();
  for (int step = 0; step < 500 && list->hasNewerRows(); ++step) {
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    const QList<quint64> seqs = heldSeqs(*list);
    ASSERT_TRUE(oneRun(seqs)) << "step " << step;
    ASSERT_GE(list->newestSeq(), newest);
    newest = list->newestSeq();
    ASSERT_LE(list->rowCount(), kHeldAtMost);
  }
  EXPECT_FALSE(list->hasNewerRows());
  EXPECT_EQ(list->newestSeq(), kPushed + 3);

  // Up again, then the button: the newest show at once, at the bottom.
  for (int step = 0; step < 30; ++step) {
    bar->setValue(0);
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(list->hasNewerRows());
  auto* button = list->findChild<QPushButton*>(QStringLiteral("unseenButton"));
  ASSERT_NE(button, nullptr);
  button->click();
  QCoreApplication::processEvents();
  EXPECT_FALSE(list->hasNewerRows());
  EXPECT_EQ(list->newestSeq(), kPushed + 3);
  EXPECT_TRUE(oneRun(heldSeqs(*list)));
  EXPECT_EQ(bar->value(), bar->maximum());
}

// A group of 100,000 whose member list carries each member's own nickname, and a group nickname
// for every other one: the rows in view, the grid and the chats name each member as the list did,
// though the service answers no look-up of a single user.
TEST_F(BulkViewsTest, MembersOfALargeGroupShowTheNicknamesTheirListCarried) {
  constexpr int kMembers = 100000;
  QByteArray list = R"({"members":[)";
  for (int i = 0; i < kMembers; ++i) {
    if (i > 0) list += ',';
    list += QStringLiteral(R"({"user_id":"%1","role":%2,"nickname":"User %1"%3})")
                .arg(30000000 + i)
                .arg(i == 0 ? 2 : 0)
                .arg(i % 2 == 0 ? QStringLiteral(R"(,"group_nickname":"Nick %1")").arg(30000000 + i) : QString())
                .toUtf8();
  }
  list += R"(,{"user_id":"10001","role":0}]})";
  const auto expected = [](const QString& id) {
    return (id.toInt() % 2 == 0 ? QStringLiteral("Nick ") : QStringLiteral("User ")) + id;
  };
  peer.route("GET", "/v1/groups/77",
             PeerResponse::envelope(0, R"({"id":"77","conv_id":"g_77","name":"Everyone","my_role":0,"member_count":100001})"));
  peer.route("GET", "/v1/groups/77/members", PeerResponse::envelope(0, list));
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

  const QString unnamed = i18n.tr(QStringLiteral("contacts.unnamed"));
  for (auto* cell : panel->findChildren<QToolButton*>(QStringLiteral("groupMemberCell"))) {
    if (cell->isHidden()) continue;
    EXPECT_FALSE(cell->toolTip().contains(unnamed)) << cell->toolTip().toStdString();
  }
  panel->moreMembersButton()->click();
  GroupMembersDialog* dialog = panel->membersDialog();
  ASSERT_NE(dialog, nullptr);
  QListView* view = dialog->listView();
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
  wait(300);
  const QStringList ids = dialog->visibleIds();
  ASSERT_FALSE(ids.isEmpty());
  const QModelIndex first = view->indexAt(QPoint(1, 1));
  ASSERT_TRUE(first.isValid());
  for (int i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(ids[i].toStdString());
    EXPECT_TRUE(view->model()->index(first.row() + i, 0).data().toString().startsWith(expected(ids[i])));
    EXPECT_EQ(titleCache()->memberName(QStringLiteral("g_77"), ids[i]), expected(ids[i]));
  }
  wait(300);
  // Users are looked up for their pictures, as far as they are shown.
  EXPECT_LE(userLookups(), GroupInfoPanel::kGridMemberLimit + ids.size() + 1);
}

// One group among thousands renamed: the service says its information changed, the lists are asked
// for again, and the side search shows the new name and picture; a group no longer listed keeps its
// name for its conversation, and the titles kept for the next start carry the new name.
TEST_F(BulkViewsTest, AGroupRenamedAmongThousandsShowsItsNewNameAndIsKeptForTheNextStart) {
  constexpr int kGroups = 5000;
  constexpr int kRenamed = 2500;
  peer.route("GET", "/v1/groups/mine", PeerResponse::envelope(0, groupsJson(kGroups)));
  ASSERT_TRUE(saveSession(store, makeSession(QStringLiteral("10001"), QStringLiteral("Ann"), QStringLiteral("a"),
                                             QStringLiteral("r"))));
  startOnline();
  TitleCache* titles = titleCache();
  ASSERT_NE(titles, nullptr);
  ASSERT_TRUE(TestPeer::waitFor([titles] { return titles->groupRows().size() == kGroups; }, 30000));
  SidePaneSearch* search = mainWindow()->sidePaneSearch();
  search->openSearch();
  search->setSearchText(QStringLiteral("renamed"));
  EXPECT_EQ(search->groupList()->count(), 0);

  peer.route("GET", "/v1/groups/mine", PeerResponse::envelope(0, groupsJson(kGroups, kRenamed, true)));
  ASSERT_TRUE(frames.notify("group_info_changed", R"({"conv_id":"g_70002500"})"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return titles->convTitle(groupId(kRenamed)) == QLatin1String("A renamed group"); }, 30000));
  ASSERT_TRUE(TestPeer::waitFor([search] { return search->groupList()->count() == 1; }, 5000));
  EXPECT_EQ(search->groupList()->item(0)->data(Qt::UserRole).toString(), groupId(kRenamed));
  EXPECT_EQ(search->groupList()->item(0)->data(Qt::AccessibleTextRole).toString(), QStringLiteral("A renamed group"));
  EXPECT_EQ(titles->avatarFileId(groupId(kRenamed)), QStringLiteral("gb"));
  EXPECT_EQ(titles->avatarFileId(groupId(kRenamed + 1)), QStringLiteral("ga"));
  EXPECT_EQ(titles->convTitle(groupId(kGroups - 1)), QStringLiteral("Group 4999")) << "no longer listed";
  ASSERT_EQ(mainWindow()->groupRows().size(), kGroups - 1);
  EXPECT_EQ(mainWindow()->groupRows().first(), (QPair<QString, QString>(groupId(kRenamed), QStringLiteral("A renamed group"))))
      << "sorted by the new name";

  // Kept for the next start, which shows it while the server's list fails.
  ASSERT_TRUE(TestPeer::waitFor(
      [this] {
        return QByteArray::fromStdString(engineHost()->store()->meta(kTitleSnapshotKey)).contains("A renamed group");
      },
      20000));
  resetController();
  peer.route("GET", "/v1/groups/mine", PeerResponse::envelope(5001));
  makeController();
  start();
  ASSERT_TRUE(waitMain(2));
  EXPECT_EQ(titleCache()->convTitle(groupId(kRenamed)), QStringLiteral("A renamed group"));
  EXPECT_EQ(titleCache()->avatarFileId(groupId(kRenamed)), QStringLiteral("gb"));
}

}  // namespace
}  // namespace pellumo::desktop::test
