// The conversation list a start without the service shows: what the last run read, the drafts the
// store holds, and the names, pictures and member counts of groups whose members are no friends.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>

#include <optional>
#include <string>

#include "core/store/message_store.h"
#include "desktop/app/controller/avatar_wiring.h"
#include "desktop/chat/composer/chat_input.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/directory/group_grid.h"
#include "desktop/directory/title_cache.h"
#include "desktop/host/engine_host.h"
#include "desktop/main/conversation_item.h"
#include "desktop/main/snapshot_storage.h"
#include "desktop/main/window/main_window.h"
#include "tests/desktop/app/controller/controller_test_support.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;

const QString kTeam = QStringLiteral("g_77");

class AppControllerOfflineList : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    if (HasFatalFailure()) return;
    // Ben (20002) is a friend; Cleo (20003) is only in the group, and named by her own record.
    peer.setHandler([this](const PeerRequest& request) {
      if (request.method == "GET" && request.path == "/v1/conversations")
        return PeerResponse::envelope(0, QJsonDocument(QJsonObject{{"conversations", conversations},
                                                                   {"has_more", false}})
                                             .toJson(QJsonDocument::Compact));
      if (request.method == "GET" && request.path == "/v1/friends")
        return PeerResponse::envelope(
            0, R"({"friends":[{"friend_id":"20002","nickname":"Ben","initial":"B","pinyin":"ben","version":1}]})");
      if (request.method == "GET" && request.path == "/v1/groups/mine")
        return PeerResponse::envelope(
            0, R"({"groups":[{"conv_id":"g_77","name":"Team","member_count":3,"grid_members":[)"
               R"({"user_id":"10001","avatar_file_id":""},{"user_id":"20002","avatar_file_id":""},)"
               R"({"user_id":"20003","avatar_file_id":""}]}]})");
      if (request.method == "GET" && request.path == "/v1/users/me")
        return PeerResponse::envelope(0, R"({"id":"10001","nickname":"Ann"})");
      if (request.method == "GET" && request.path == "/v1/users/20003")
        return PeerResponse::envelope(0, R"({"id":"20003","nickname":"Cleo","avatar_file_id":"f-cleo"})");
      if (request.method == "GET" && request.path == "/v1/groups/77/members")
        return PeerResponse::envelope(0, R"({"members":[{"user_id":"10001","role":2},{"user_id":"20002"},{"user_id":"20003"}]})");
      return PeerResponse::envelope(0);
    });
    setList(0, 0);
    ASSERT_TRUE(saveSession(store, makeSession(QStringLiteral("10001"), QStringLiteral("Ann"), QStringLiteral("a"),
                                               QStringLiteral("r"))));
    routeRefresh(tokensJson(QStringLiteral("a2"), QStringLiteral("r2")));
  }

  // The list: Ben's chat with the given unread count and highest sequence, and the group.
  void setList(int benUnread, int benMaxSeq) {
    ++benVersion;
    conversations = QJsonArray{
        QJsonObject{{"conv_id", kChat}, {"conv_type", 1}, {"version", benVersion}, {"unread", benUnread},
                    {"max_seq", benMaxSeq}, {"read_seq", 0},
                    {"last_message", QJsonObject{{"sender_id", "20002"}, {"send_time_ms", 2000 + benMaxSeq},
                                                 {"text", QJsonObject{{"text", "hi Ann"}}}}}},
        QJsonObject{{"conv_id", kTeam}, {"conv_type", 2}, {"version", 1},
                    {"last_message", QJsonObject{{"sender_id", "20003"}, {"send_time_ms", 1000},
                                                 {"text", QJsonObject{{"text", "team news"}}}}}}};
  }

  // A start that finds neither the REST service nor the chat service.
  void startOffline(int entries) {
    AppControllerOptions o = options();
    o.apiUrl = QUrl(QStringLiteral("http://127.0.0.1:1"));
    o.wsUrl = QUrl(QStringLiteral("ws://127.0.0.1:1/ws"));
    makeController(o);
    start();
    ASSERT_TRUE(waitMain(entries));
  }

  std::optional<ConversationItem> row(const QString& id) const {
    for (const ConversationItem& item : mainWindow()->conversationRows())
      if (item.id == id) return item;
    return std::nullopt;
  }

  // The saved record of a conversation in the account's store.
  static QJsonObject savedRecord(const MessageStore& messages, const QString& id) {
    return QJsonDocument::fromJson(
               QByteArray::fromStdString(messages.meta(std::string(kSnapshotRecordPrefix) + id.toStdString())))
        .object();
  }

  // The main window shown and active, so that what a chat shows counts as read.
  void showWindow() {
    MainWindow* window = mainWindow();
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
  }

  // Ben writes twice while the group is open; the list then says so.
  void benWritesTwiceWhileTheGroupIsOpen() {
    ASSERT_TRUE(TestPeer::waitFor([&] { return row(kChat) && row(kTeam); }, 8000));
    showWindow();
    mainWindow()->showConversation(kTeam);
    for (const char* text : {"are you there?", "call me"}) ASSERT_TRUE(frames.pushMessage(frames.makeIncoming(kChat.toStdString(), "20002", text)));
    ASSERT_TRUE(TestPeer::waitFor([&] { return engineHost()->store()->maxSeqOf(kChat.toStdString()) == 2; }, 8000));
    setList(2, 2);
    ASSERT_TRUE(frames.notify("conv_changed", "{}"));
    ASSERT_TRUE(TestPeer::waitFor([&] { return row(kChat) && row(kChat)->unread == 2; }, 8000));
  }

  QJsonArray conversations;
  int benVersion = 0;
};

// Ben's two messages are read in his chat and the program quits: the record saved for the list
// says so at once, and the next start without the service shows his chat read.
TEST_F(AppControllerOfflineList, AChatReadBeforeQuittingStartsReadWithoutTheService) {
  startOnline();
  benWritesTwiceWhileTheGroupIsOpen();
  MessageStore* messages = engineHost()->store();
  ASSERT_TRUE(TestPeer::waitFor([&] { return savedRecord(*messages, kChat).value("unread").toInt() == 2; }, 8000));

  mainWindow()->showConversation(kChat);
  ASSERT_TRUE(TestPeer::waitFor([&] { return messages->readSeq(kChat.toStdString(), "10001") == 2; }, 8000));
  EXPECT_EQ(row(kChat)->unread, 0u);
  EXPECT_EQ(savedRecord(*messages, kChat).value("unread").toInt(), 0) << "written with the read";
  resetController();

  startOffline(2);
  EXPECT_EQ(savedRecord(*engineHost()->store(), kChat).value("unread").toInt(), 0);
  ASSERT_TRUE(row(kChat).has_value());
  EXPECT_EQ(row(kChat)->unread, 0u);
  EXPECT_EQ(row(kChat)->preview, QStringLiteral("hi Ann"));
}

// A record still saying unread (as an earlier version left it) though the store has the chat read:
// opening the chat without the service shows it read, and keeps that for the next start.
TEST_F(AppControllerOfflineList, OpeningAChatReadBeforeClearsItsUnreadWithoutTheService) {
  startOnline();
  benWritesTwiceWhileTheGroupIsOpen();
  mainWindow()->showConversation(kChat);
  ASSERT_TRUE(TestPeer::waitFor([&] { return engineHost()->store()->readSeq(kChat.toStdString(), "10001") == 2; }, 8000));
  const std::string path = engineHost()->dbPath().toStdString();
  resetController();
  {
    MessageStore messages;
    ASSERT_TRUE(messages.open(path));
    QJsonObject record = savedRecord(messages, kChat);
    record.insert("unread", 2);
    ASSERT_TRUE(messages.setMeta(std::string(kSnapshotRecordPrefix) + kChat.toStdString(),
                                 QJsonDocument(record).toJson(QJsonDocument::Compact).toStdString()));
  }

  startOffline(2);
  ASSERT_TRUE(row(kChat).has_value());
  ASSERT_EQ(row(kChat)->unread, 2u);
  showWindow();
  mainWindow()->showConversation(kChat);
  EXPECT_TRUE(TestPeer::waitFor([&] { return row(kChat)->unread == 0; }, 8000));
  EXPECT_EQ(savedRecord(*engineHost()->store(), kChat).value("unread").toInt(), 0);
  resetController();

  startOffline(3);
  EXPECT_EQ(row(kChat)->unread, 0u);
}

// A draft left in a chat shows with the first list of the next start, before any chat is opened.
TEST_F(AppControllerOfflineList, TheFirstListShowsTheDraftsTheStoreHolds) {
  startOnline();
  ASSERT_TRUE(TestPeer::waitFor([&] { return row(kChat) && row(kTeam); }, 8000));
  mainWindow()->showConversation(kChat);
  mainWindow()->chatPanel()->input()->setPlainText(QStringLiteral("half a thought"));
  mainWindow()->showConversation(kTeam);
  ASSERT_EQ(row(kChat)->draft, QStringLiteral("half a thought"));
  resetController();

  for (int entries : {2, 3}) {
    SCOPED_TRACE(entries == 2 ? "without the service" : "with the service");
    if (entries == 2) {
      startOffline(entries);
    } else {
      startOnline();
      ASSERT_TRUE(TestPeer::waitFor([&] { return row(kChat) && row(kTeam); }, 8000));
    }
    EXPECT_TRUE(mainWindow()->currentConversationId().isEmpty());
    ASSERT_TRUE(row(kChat).has_value());
    EXPECT_EQ(row(kChat)->draft, QStringLiteral("half a thought"));
    EXPECT_TRUE(row(kTeam)->draft.isEmpty());
    resetController();
  }
}

// Cleo is in the group and no friend: the next start without the service still names her, in the
// group's picture and its chat, and the group's title keeps its member count.
TEST_F(AppControllerOfflineList, AGroupKeepsItsMembersNamesAndCountWithoutTheService) {
  startOnline();
  ASSERT_TRUE(frames.pushMessage(frames.makeIncoming(kTeam.toStdString(), "20003", "team news")));
  ASSERT_TRUE(TestPeer::waitFor([&] { return engineHost()->store()->maxSeqOf(kTeam.toStdString()) == 1; }, 8000));
  const auto names = [this] {
    QStringList out;
    for (const GridMember& member : avatars()->resolveGridMembers(kTeam)) out.append(member.name);
    return out;
  };
  ASSERT_TRUE(TestPeer::waitFor([&] { return names().size() == 3 && names().at(2) == QStringLiteral("Cleo"); }, 8000));
  // The group's name may come after its member list, and names that arrive together reach the
  // window within the interval names are shown at.
  ASSERT_TRUE(TestPeer::waitFor([&] { return mainWindow()->displayTitle(kTeam) == QStringLiteral("Team(3)"); }, 8000))
      << mainWindow()->displayTitle(kTeam).toStdString();
  resetController();

  startOffline(2);
  // The saved titles reach the rows within the start's first turns.
  EXPECT_TRUE(TestPeer::waitFor([&] { return mainWindow()->displayTitle(kTeam) == QStringLiteral("Team(3)"); }, 8000))
      << mainWindow()->displayTitle(kTeam).toStdString();
  EXPECT_EQ(names(), (QStringList{QStringLiteral("Ann"), QStringLiteral("Ben"), QStringLiteral("Cleo")}));
  EXPECT_EQ(titleCache()->memberName(kTeam, QStringLiteral("20003")), QStringLiteral("Cleo"));
  EXPECT_EQ(avatars()->resolveAvatarOwner(QStringLiteral("20003")), QStringLiteral("f-cleo"));
  EXPECT_EQ(mainWindow()->displayTitle(kTeam), QStringLiteral("Team(3)"));
  mainWindow()->showConversation(kTeam);
  ChatPanel* panel = mainWindow()->chatPanel();
  EXPECT_EQ(panel->title(), QStringLiteral("Team(3)"));
  QLabel* sender = nullptr;
  ASSERT_TRUE(TestPeer::waitFor([&] {
    sender = panel->messageList()->findChild<QLabel*>(QStringLiteral("msgSender"));
    return sender != nullptr;
  }, 8000));
  EXPECT_EQ(sender->text(), QStringLiteral("Cleo"));
  QLabel* avatar = panel->messageList()->findChild<QLabel*>(QStringLiteral("msgAvatar"));
  ASSERT_NE(avatar, nullptr);
  EXPECT_EQ(avatar->property("avatarName").toString(), QStringLiteral("C"));
}

}  // namespace
}  // namespace pellumo::desktop::test
