// What the binder asks of the engine and the REST server and how it shows the answers: message
// operations, send refusals, peers' read positions, history pages, pins and mutes.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QUrlQuery>

#include <algorithm>

#include "desktop/chat/actions/pin_bar.h"
#include "desktop/chat/binder/binder_adapters.h"
#include "desktop/chat/composer/chat_input.h"
#include "desktop/chat/items/message_keys.h"
#include "desktop/chat/notices/local_tips.h"
#include "tests/desktop/chat/binder/binder_test_support.h"

namespace pellumo::desktop::test {
namespace {

// Group pins of one group, answering pin requests with a fixed code.
class FakeGroupPins : public GroupPinsService {
 public:
  void ensureLoaded(const QString&) override { ++loads; }
  // Keeps the ids in call order, so a test can tell which refusals made the binder ask for the
  // user's role again.
  void refreshRole(const QString& convId) override { refreshedRoles.append(convId); }
  QList<GroupPinEntry> pinEntries(const QString&) const override { return entries; }
  // Derived from `entries`, so the seqs marked in the list and the entries in the pin bar cannot
  // disagree.
  QSet<quint64> pins(const QString&) const override {
    QSet<quint64> out;
    for (const GroupPinEntry& e : entries) out.insert(e.seq);
    return out;
  }
  bool isManager(const QString&) const override { return manager; }
  // An empty optional means that the group is not muted.
  std::optional<GroupMuteState> muteState(const QString&, qint64) const override { return mute; }
  QString muteHintText(const GroupMuteState&) const override { return QStringLiteral("muted"); }
  QString scrollNotice(const QString&) const override { return {}; }
  // Counts its calls, which lets a test limit how many previews are built. The counter is mutable
  // because the interface makes this method const.
  QString previewText(const QJsonObject& message, int) const override {
    ++previews;
    return message.value(QStringLiteral("text")).toString();
  }
  // Replies before returning, so tests can check the toast right after setPinned() without
  // waiting.
  void pin(const QString&, quint64, CodeReply reply) override { reply(answer); }
  void unpin(const QString&, quint64, CodeReply reply) override { reply(answer); }

  int loads = 0;
  mutable int previews = 0;
  QStringList refreshedRoles;
  QList<GroupPinEntry> entries;
  bool manager = false;
  std::optional<GroupMuteState> mute;
  // The code given to each pin and unpin reply: 0 is success, -1 a network error, and other values
  // are server codes.
  int answer = 0;
};

// Builds the JSON of one history page: the messages `from` to `to`, both included and in rising
// order, each serialized and put into base64 text. historyPage(kChat, 1, 31, true) holds 31
// messages and says that older ones exist; `from` above `to` gives an empty page.
QByteArray historyPage(const QString& convId, quint64 from, quint64 to, bool hasMore) {
  QJsonArray bodies;
  for (quint64 seq = from; seq <= to; ++seq) {
    v1::Message message = BinderTest::incoming(convId, seq, QStringLiteral("200"), QStringLiteral("old %1").arg(seq));
    // Follows the "c" plus seq pattern of the keys by which the tests address stored rows.
    message.set_client_msg_id("c" + std::to_string(seq));
    // The bytes may contain zeros, so the size is passed along when they are turned into a
    // QByteArray.
    const std::string bytes = message.SerializeAsString();
    bodies.append(QString::fromLatin1(QByteArray(bytes.data(), qsizetype(bytes.size())).toBase64()));
  }
  QJsonObject data{{QStringLiteral("messages_pb"), bodies}, {QStringLiteral("has_more"), hasMore}};
  return QJsonDocument(data).toJson(QJsonDocument::Compact);
}

// ---- Message operations ----

struct OpAnswer {
  // -1 drops the connection instead of sending an answer.
  int code;
  const char* expectedKey;  // the toast's i18n key
};

class ChatBinderOperationAnswers : public BinderTest, public ::testing::WithParamInterface<OpAnswer> {};

TEST_P(ChatBinderOperationAnswers, RefusedRecallShowsTheCodesText) {
  const OpAnswer answer = GetParam();
  storeRange(kChat, 1, 3, kSelfId);
  binder->show(kChat, panel.get());

  emit list().recallRequested(QStringLiteral("c3"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return frames.count(v1::CMD_MSG_OP) == 1; }));
  if (answer.code == -1) {
    peer.dropWebSockets();
  } else {
    ASSERT_TRUE(frames.answer(frames.framesOf(v1::CMD_MSG_OP).back(), answer.code, std::string()));
  }
  const QString expected = i18n.tr(QString::fromLatin1(answer.expectedKey));
  ASSERT_TRUE(TestPeer::waitFor([&] { return panel->toastText() == expected; })) << panel->toastText().toStdString();
  // A refused recall leaves the message where it was: all three rows are still listed.
  EXPECT_EQ(rowSeqs(), seqRange(1, 3));
}

INSTANTIATE_TEST_SUITE_P(Codes, ChatBinderOperationAnswers,
                         ::testing::Values(OpAnswer{3005, "error.3005"}, OpAnswer{3012, "error.3012"},
                                           OpAnswer{1005, "error.1005"}, OpAnswer{-1, "common.network_error"}));

TEST_F(BinderTest, RecallOfAnUnsentMessageSendsNothing) {
  storeRange(kChat, 1, 2, kSelfId);
  binder->show(kChat, panel.get());
  // With acknowledgements held back, the submitted message stays pending and its row is the last
  // one in the list.
  frames.setAckSends(false);
  panel->input()->setPlainText(QStringLiteral("never sent"));
  panel->input()->submit();
  const QString pendingKey = keys().last();

  emit list().recallRequested(pendingKey);  // not acknowledged: nothing to recall
  // A valid recall after the invalid one serves as a marker. A frame for the pending message would
  // have been sent first, so a count of exactly one shows that only "c2" was asked for.
  emit list().recallRequested(QStringLiteral("c2"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return frames.count(v1::CMD_MSG_OP) == 1; }));
  EXPECT_EQ(frames.count(v1::CMD_MSG_OP), 1);
}

// ---- Send refusals ----

struct SendRefusal {
  const char* name;
  bool group;
  int code;
  bool toast;
  // Whether the store gets a "1" under the message's friend verification key.
  bool friendNotice;
  // Whether the refused text returns to the input box, so that the user can change it.
  bool textBack;
};

class ChatBinderSendRefusals : public BinderTest, public ::testing::WithParamInterface<SendRefusal> {};

TEST_P(ChatBinderSendRefusals, RefusalIsShownAsItsCodeAsks) {
  const SendRefusal refusal = GetParam();
  const QString convId = refusal.group ? kGroupChat : kChat;
  FakeGroupPins pins;
  binder->setGroupPins(&pins);
  binder->show(convId, panel.get());
  // Holds the send so that the test can answer it itself with the refusal code.
  frames.setAckSends(false);

  panel->input()->setPlainText(QStringLiteral("some words"));
  panel->input()->submit();
  const QString key = keys().last();
  ASSERT_TRUE(TestPeer::waitFor([&] { return frames.heldSends() == 1; }));
  ASSERT_TRUE(frames.answer(frames.framesOf(v1::CMD_SEND_MSG).back(), refusal.code, std::string()));
  // The refusal is handled once the stored message has turned to failed, so its status is the
  // signal to go on.
  ASSERT_TRUE(TestPeer::waitFor([&] {
    const auto row = store().messageByClientId(convId.toStdString(), key.toStdString());
    return row && row->status == kMessageFailed;
  }));
  // Runs what the failure may have queued before the toast, the notice and the input are checked.
  QCoreApplication::processEvents();

  EXPECT_EQ(panel->toastText(), refusal.toast ? i18n.errorText(refusal.code) : QString()) << refusal.name;
  EXPECT_EQ(store().meta(friendVerificationKey(key.toStdString())), refusal.friendNotice ? "1" : "") << refusal.name;
  EXPECT_EQ(panel->input()->toPlainText(), refusal.textBack ? QStringLiteral("some words") : QString())
      << refusal.name;
  // Of the codes tested, only 3003 makes the binder ask again for the user's role, and only for
  // the conversation of the refused message.
  EXPECT_EQ(pins.refreshedRoles, refusal.code == 3003 ? QStringList{convId} : QStringList{}) << refusal.name;
  // The failed message keeps its single row; no copy is added and it is not removed.
  EXPECT_EQ(list().rowCount(), 1);
}

// Code 3001 appears twice because the kind of chat decides: a one-to-one chat stores the friend
// notice without a toast, a group shows the toast without the notice. The lambda names each test
// after its `name`, which must therefore be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Codes, ChatBinderSendRefusals,
    ::testing::Values(SendRefusal{"NotFriendInOneToOne", false, 3001, false, true, false},
                      SendRefusal{"NotFriendInGroup", true, 3001, true, false, false},
                      SendRefusal{"ProhibitedWords", false, 1007, true, false, true},
                      SendRefusal{"Muted", true, 3003, true, false, false}),
    [](const ::testing::TestParamInfo<SendRefusal>& info) { return std::string(info.param.name); });

// ---- Peer read positions ----

TEST_F(BinderTest, PeerReadPositionsAreAskedInChunksOf200AndOnlyRise) {
  // These four ids must be left out of the requests. With the 450 chats added below and one repeat
  // there are 455 ids, of which 450 are asked for, in chunks of 200, 200 and 50.
  QStringList ids{kGroupChat, QStringLiteral("c_9"), QStringLiteral("s_100_100"), QStringLiteral("s_1_2")};
  for (int i = 0; i < 450; ++i) ids.append(QStringLiteral("s_100_%1").arg(1000 + i));
  ids.append(QStringLiteral("s_100_1000"));  // a repeat
  // Higher than the 40 the server will give for this chat, which tests that a position cannot
  // fall.
  ASSERT_TRUE(store().saveRead("s_100_1001", "1001", 50));
  http = [](const PeerRequest&) {
    // The position may come as a number or as a string of digits: "042" and 42 both give 42. The
    // strings "-7", "12x" and " 42" are not plain digits and must store nothing. The entry for g_5
    // belongs to a chat that was not asked about.
    const QJsonArray items{
        QJsonObject{{QStringLiteral("conv_id"), QStringLiteral("s_100_1000")}, {QStringLiteral("peer_read_seq"), QStringLiteral("042")}},
        QJsonObject{{QStringLiteral("conv_id"), QStringLiteral("s_100_1001")}, {QStringLiteral("peer_read_seq"), 40}},
        QJsonObject{{QStringLiteral("conv_id"), QStringLiteral("s_100_1002")}, {QStringLiteral("peer_read_seq"), 42}},
        QJsonObject{{QStringLiteral("conv_id"), QStringLiteral("s_100_1003")}, {QStringLiteral("peer_read_seq"), QStringLiteral("-7")}},
        QJsonObject{{QStringLiteral("conv_id"), QStringLiteral("s_100_1004")}, {QStringLiteral("peer_read_seq"), QStringLiteral("12x")}},
        QJsonObject{{QStringLiteral("conv_id"), QStringLiteral("s_100_1005")}, {QStringLiteral("peer_read_seq"), QStringLiteral(" 42")}},
        QJsonObject{{QStringLiteral("conv_id"), QStringLiteral("g_5")}, {QStringLiteral("peer_read_seq"), 9}},
    };
    return PeerResponse::envelope(0, QJsonDocument(QJsonObject{{QStringLiteral("items"), items}}).toJson(QJsonDocument::Compact));
  };

  binder->fetchPeerRead(ids);
  const QByteArray path = "/v1/conversations/peer-read";
  // Waits for all three requests and also for the first stored position, since a request having
  // arrived does not mean its answer was handled.
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo(path).size() == 3 && store().readSeq("s_100_1000", "1000") != 0; }));
  QList<int> sizes;
  for (const PeerRequest& request : peer.requestsTo(path)) {
    sizes.append(int(QJsonDocument::fromJson(request.body).object().value(QStringLiteral("conv_ids")).toArray().size()));
  }
  // The order in which the chunks arrive does not matter for their sizes.
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (QList<int>{50, 200, 200}));
  const QJsonArray first = QJsonDocument::fromJson(peer.requestsTo(path).first().body).object().value(QStringLiteral("conv_ids")).toArray();
  // The list began with four unsuitable ids, so this one coming first shows that they were removed
  // before the chunks were cut.
  EXPECT_EQ(first.first().toString(), QStringLiteral("s_100_1000"));

  // Only gives the answer time to be stored; the checks below report a wrong value.
  TestPeer::waitFor([&] { return store().readSeq("s_100_1002", "1002") == 42; });
  EXPECT_EQ(store().readSeq("s_100_1000", "1000"), 42u);
  EXPECT_EQ(store().readSeq("s_100_1001", "1001"), 50u);  // never backwards
  EXPECT_EQ(store().readSeq("s_100_1002", "1002"), 42u);
  // 0 is what readSeq() gives here for a chat with no stored position.
  EXPECT_EQ(store().readSeq("s_100_1003", "1003"), 0u);
  EXPECT_EQ(store().readSeq("s_100_1004", "1004"), 0u);
  EXPECT_EQ(store().readSeq("s_100_1005", "1005"), 0u);

  // Forgets the earlier requests, so the check below sees only what the next call sends: nothing,
  // as neither id is a one-to-one chat.
  peer.clearRequests();
  binder->fetchPeerRead({kGroupChat, QStringLiteral("c_9")});
  QCoreApplication::processEvents();
  EXPECT_TRUE(peer.requestsTo(path).isEmpty());
}

// An answer naming every chat there is: only the chats asked for are read and stored.
TEST_F(BinderTest, PeerReadAnswersKeepOnlyTheChatsAskedFor) {
  http = [](const PeerRequest&) {
    QByteArray items = R"({"items":[)";
    // The answer covers the peers 5000 to 24999, so the one chat asked for sits among neighbours
    // that must stay unknown.
    for (int i = 0; i < 20000; ++i)
      items += (i ? "," : "") + QByteArray(R"({"conv_id":"s_100_)") + QByteArray::number(5000 + i) + R"(","peer_read_seq":7})";
    return PeerResponse::envelope(0, items + "]}");
  };
  binder->fetchPeerRead({QStringLiteral("s_100_5003")});
  ASSERT_TRUE(TestPeer::waitFor([&] { return store().readSeq("s_100_5003", "5003") == 7; }));
  QCoreApplication::processEvents();
  // The chats just after and at the start of the answer still have no position, although it named
  // both.
  EXPECT_EQ(store().readSeq("s_100_5004", "5004"), 0u);
  EXPECT_EQ(store().readSeq("s_100_5000", "5000"), 0u);
}

// ---- History pages ----

TEST_F(BinderTest, OlderPageFillsFromTheServerAfterTheStoreRunsOut) {
  storeRange(kChat, 31, 100);
  binder->show(kChat, panel.get());
  // show() fills the list with the newest 50 rows, which leaves 31 to 50 in the store for the next
  // page.
  ASSERT_EQ(rowSeqs(), seqRange(51, 100));
  const QByteArray path = "/v1/conversations/s_100_200/messages";
  http = [&](const PeerRequest& request) {
    // Other requests get an empty success, so the history reply goes only to the path under test.
    if (request.path != path) return PeerResponse::envelope(0, "{}");
    return PeerResponse::envelope(0, historyPage(kChat, 1, 31, true));  // 31 is stored already
  };

  binder->loadOlder(panel.get(), kChat, 51);  // 20 stored rows before 51: the server gives 30 more
  // 50 rows shown, 20 from the store and 30 new ones from the server make 100. The page also
  // repeats seq 31, which must not become a second row.
  ASSERT_TRUE(TestPeer::waitFor([&] { return list().rowCount() == 100; }));
  // The server is asked from the oldest stored row, and only for what the page of 50 still lacks:
  // 50 - 20 = 30.
  EXPECT_EQ(lastRequestTo(path).query, QByteArray("before_seq=31&limit=30&format=pb"));
  EXPECT_EQ(rowSeqs(), seqRange(1, 100));
}

TEST_F(BinderTest, StaleHistoryReplyDoesNotReachAnotherConversation) {
  storeRange(kChat, 1, 5);
  binder->show(kChat, panel.get());
  http = [&](const PeerRequest& request) {
    PeerResponse response = PeerResponse::envelope(0, historyPage(kChat, 100, 120, true));
    // The delay keeps the reply on its way until the panel shows the other conversation.
    if (request.path.endsWith("/messages")) response.delayMs = 300;
    return response;
  };
  binder->loadOlder(panel.get(), kChat, 0);
  binder->show(kGroupChat, panel.get());
  // The page is still stored for the conversation it belongs to. Seeing its last message there
  // proves that the reply was handled, so the empty list below is not just a matter of being
  // early.
  ASSERT_TRUE(TestPeer::waitFor([&] { return store().message(kChat.toStdString(), 120).has_value(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(panel->conversationId(), kGroupChat);
  EXPECT_EQ(list().rowCount(), 0);
}

TEST_F(BinderTest, HistoryPathEncodesTheConversationId) {
  // A plain slash would split the id into two path segments, so it has to travel as %2F.
  binder->show(QStringLiteral("c_a/b"), panel.get());
  binder->loadOlder(panel.get(), QStringLiteral("c_a/b"), 0);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !peer.requestsTo("/v1/conversations/c_a%2Fb/messages").isEmpty(); }));
  // Nothing is stored for this conversation, so the request is for a full page of 50.
  EXPECT_EQ(lastRequestTo("/v1/conversations/c_a%2Fb/messages").query, QByteArray("before_seq=0&limit=50&format=pb"));
}

TEST_F(BinderTest, UnreadPullOfAnEarlierShowIsDropped) {
  storeRange(kChat, 400, 450);
  // With 150 unread, read up to 300 and rows stored only from 400, the first unread messages are
  // missing locally and have to be pulled.
  binder->unreadCountProvider = [](const QString&) { return quint64(150); };
  binder->readSeqProvider = [](const QString&) { return quint64(300); };
  int pulls = 0;
  http = [&](const PeerRequest& request) {
    if (!request.path.endsWith("/messages")) return PeerResponse::envelope(0, "{}");
    ++pulls;
    // Each reply brings 350 to 399 and says that there is more, so a pull that goes on must ask
    // before 350 next.
    PeerResponse response = PeerResponse::envelope(0, historyPage(kChat, 350, 399, true));
    // Keeps the first show's request unanswered while the second show starts.
    response.delayMs = 200;
    return response;
  };
  binder->show(kChat, panel.get());  // a gap from 301 to 399: the pull starts
  ASSERT_TRUE(TestPeer::waitFor([&] { return pulls == 1; }));
  binder->show(kChat, panel.get());  // starts over with a new token
  // One request from each show and the second pass of the pull that goes on make three.
  ASSERT_TRUE(TestPeer::waitFor([&] { return pulls >= 3; }));
  // Only the newer show's pull continues: its second pass asks before 350.
  ASSERT_TRUE(TestPeer::waitFor([&] { return lastRequestTo("/v1/conversations/s_100_200/messages").query.startsWith("before_seq=350"); }));
  const QList<PeerRequest> requests = peer.requestsTo("/v1/conversations/s_100_200/messages");
  // Counts the second passes. Had the first show's pull also gone on after its reply, there would
  // be two requests before 350.
  int second = 0;
  for (const PeerRequest& r : requests) second += r.query.startsWith("before_seq=350") ? 1 : 0;
  EXPECT_EQ(second, 1);
}

// ---- Pins and mutes ----

TEST_F(BinderTest, PinAnswersShowTheirToasts) {
  FakeGroupPins pins;
  binder->setGroupPins(&pins);
  binder->show(kGroupChat, panel.get());
  // Showing the group loads its pins once.
  EXPECT_EQ(pins.loads, 1);
  // Code 1001 is listed for both directions because the text differs: a refused pin says that the
  // pins are full, a refused unpin shows the code's general text.
  const struct {
    bool pin;
    int code;
    QString expected;
  } cases[] = {
      {true, 0, i18n.tr(QStringLiteral("chat.pinned"))},      {false, 0, i18n.tr(QStringLiteral("chat.unpinned"))},
      {true, 1001, i18n.tr(QStringLiteral("chat.pin_full"))}, {false, 1001, i18n.errorText(1001)},
      {true, -1, i18n.tr(QStringLiteral("common.network_error"))},
  };
  for (const auto& c : cases) {
    pins.answer = c.code;
    binder->setPinned(panel.get(), 7, c.pin);
    EXPECT_EQ(panel->toastText(), c.expected) << c.code;
  }
}

// A group with thousands of pins: the bar counts them all, but names, previews and menu entries are
// made only for the ones it lists, and again only for those when the pins change.
TEST_F(BinderTest, ManyPinsMakePreviewsOnlyForTheListedOnes) {
  constexpr int kPins = 5000;
  FakeGroupPins pins;
  pins.manager = true;
  // Seqs start at 1 and texts at 0, so "pin 0" belongs to seq 1 and is the one the bar's label
  // shows.
  for (int i = 0; i < kPins; ++i) {
    pins.entries.append(GroupPinEntry{quint64(i + 1), QStringLiteral("200"), 0,
                                      QJsonObject{{QStringLiteral("sender_id"), QStringLiteral("200")},
                                                  {QStringLiteral("text"), QStringLiteral("pin %1").arg(i)}}});
  }
  binder->setGroupPins(&pins);
  binder->show(kGroupChat, panel.get());
  PinBar* bar = chatPanelParts(panel.get()).pinBar;
  ASSERT_NE(bar, nullptr);
  // count() covers the whole group, while pins() below holds no more than the menu can list.
  EXPECT_EQ(bar->count(), kPins);
  EXPECT_TRUE(bar->listButton()->text().startsWith(QStringLiteral("5000 pinned")));
  EXPECT_TRUE(bar->textLabel()->toolTip().contains(QStringLiteral("pin 0")));
  EXPECT_LE(bar->pins().size(), PinBar::kMenuPins);
  // The jump entries, a separator and the unpin submenu.
  EXPECT_LE(bar->menu()->actions().size(), PinBar::kMenuPins + 2);
  EXPECT_LE(pins.previews, PinBar::kMenuPins);
  // Starts the count afresh, so the next limit measures the rebuild after the change alone.
  pins.previews = 0;
  emit pins.changed(kGroupChat);
  EXPECT_LE(pins.previews, PinBar::kMenuPins);
  // The marks in the message list are not cut to the menu's size: each pinned seq is there.
  EXPECT_EQ(panel->messageList()->pinnedSeqs.size(), kPins);
}

TEST_F(BinderTest, TimedMuteKeepsOneRecheckTimerPerPanel) {
  FakeGroupPins pins;
  // A mute that ends 60 seconds from now, long enough to stay in force for the whole test.
  pins.mute = GroupMuteState{false, QDateTime::currentMSecsSinceEpoch() + 60000};
  binder->setGroupPins(&pins);
  binder->show(kGroupChat, panel.get());
  EXPECT_TRUE(panel->isSendBlockedShown());
  // Timers are counted as children of the binder, so a refresh that added a timer instead of using
  // the panel's own would raise the number.
  const auto timersBefore = binder->findChildren<QTimer*>().size();
  for (int i = 0; i < 5; ++i) binder->refreshPinsAndNotice(panel.get());
  EXPECT_EQ(binder->findChildren<QTimer*>().size(), timersBefore);

  // With the mute gone, the next refresh must open the composer again.
  pins.mute.reset();
  binder->refreshPinsAndNotice(panel.get());
  EXPECT_FALSE(panel->isSendBlockedShown());
}

// ---- Channels and tips ----

class FakeChannel : public ChannelInfoSource {
 public:
  FakeChannel(const QString& convId, QObject* parent) : ChannelInfoSource(parent), convId_(convId) {}
  QString conversationId() const override { return convId_; }
  void load() override { ++loads; }
  int myRole() const override { return role; }
  QString discussionGroupName() const override { return discussion; }
  // Replies at once with success, the current `status` and the discussion group's bare id.
  void joinDiscussion(JoinReply reply) override { reply(0, status, QStringLiteral("77")); }

  int loads = 0;
  // -1 stands for a role not known yet, which blocks the composer just as a subscriber's role
  // does.
  int role = -1;
  QString discussion;
  QString status = QStringLiteral("joined");

 private:
  QString convId_;
};

TEST_F(BinderTest, ChannelComposerFollowsTheUsersRole) {
  // A QPointer turns null when the channel is destroyed, so the test can watch its lifetime
  // without owning it.
  QPointer<FakeChannel> channel;
  binder->setChannelInfoFactory([&](const QString& convId, ChatPanel* parent) {
    channel = new FakeChannel(convId, parent);
    return channel.data();
  });
  QStringList opened;
  QObject::connect(binder.get(), &ChatBinder::conversationOpenRequested, [&](const QString& id) { opened.append(id); });

  binder->show(QStringLiteral("c_9"), panel.get());
  ASSERT_TRUE(channel);
  EXPECT_EQ(channel->loads, 1);
  EXPECT_TRUE(panel->isSendBlockedShown());  // a subscriber until the information arrives

  // Roles -1 and 0 may only read; 1 and 2 may write.
  const struct {
    int role;
    bool blocked;
  } roles[] = {{-1, true}, {0, true}, {1, false}, {2, false}};
  for (const auto& r : roles) {
    channel->role = r.role;
    // The role alone changes nothing on screen: the panel reads it again when this signal arrives.
    emit channel->changed();
    EXPECT_EQ(panel->isSendBlockedShown(), r.blocked) << r.role;
  }

  binder->show(QStringLiteral("c_9"), panel.get());  // the same channel keeps its information
  EXPECT_EQ(channel->loads, 1);
  binder->openDiscussion(panel.get());
  // The source gave the id as "77", and the binder opens it as the group conversation "g_77".
  EXPECT_EQ(opened, QStringList{QStringLiteral("g_77")});
  // A pending join has no group to open yet, so the user gets a toast.
  channel->status = QStringLiteral("pending");
  binder->openDiscussion(panel.get());
  EXPECT_EQ(panel->toastText(), i18n.tr(QStringLiteral("channel.discussion_pending")));

  binder->show(kGroupChat, panel.get());
  // Carries out waiting deleteLater() calls now, which processEvents() can leave for later, so the
  // check below sees whether the old channel was released.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(channel.isNull());
  EXPECT_FALSE(panel->isSendBlockedShown());
}

TEST_F(BinderTest, ChannelPostsAskForReactionsAndCommentCountsOfTheShownChannel) {
  binder->setChannelPostCalls(channelPostCalls(api.get(), kSelfId, nullptr, i18n));
  binder->show(QStringLiteral("c_9"), panel.get());
  binder->loadReactions(panel.get(), {3, 4});
  // Two requests are expected, one for reactions and one for comment counts, both under channel 9,
  // the number taken from "c_9".
  ASSERT_TRUE(TestPeer::waitFor([&] {
    int channelRequests = 0;
    for (const PeerRequest& r : peer.requests()) channelRequests += r.path.startsWith("/v1/channels/9/") ? 1 : 0;
    return channelRequests == 2;
  }));

  // Removes the channel's own requests, which would otherwise match the check at the end.
  peer.clearRequests();
  binder->show(kGroupChat, panel.get());
  binder->loadReactions(panel.get(), {3, 4});  // not a channel: nothing is asked
  QCoreApplication::processEvents();
  for (const PeerRequest& r : peer.requests()) EXPECT_FALSE(r.path.startsWith("/v1/channels/")) << r.target.toStdString();
}

TEST_F(BinderTest, LocalTipsGoAmongTheRowsByTime) {
  storeRange(kChat, 1, 3);  // sent at base + 1 s, 2 s, 3 s
  LocalTips tips;
  binder->setLocalTips(&tips);
  binder->show(kChat, panel.get());
  const qint64 base = 1700000000000;
  tips.add(kChat, QStringLiteral("chat.tip.test"), {}, base + 2000);  // same time as seq 2: after it
  // A tip for a conversation that is not on screen, with the earliest time: if it leaked in, it
  // would add a row to the list.
  tips.add(QStringLiteral("s_100_300"), QStringLiteral("chat.tip.test"), {}, base);
  // The tip's row has seq 0, since it is no server message; its "tip:" key tells it apart.
  EXPECT_EQ(rowSeqs(), (QList<quint64>{1, 2, 0, 3}));
  EXPECT_TRUE(keys()[2].startsWith(QLatin1String("tip:")));
}

TEST_F(BinderTest, ClearHistoryAnswersOnlyAfterTheServer) {
  storeRange(kChat, 1, 3);
  QList<int> answers;
  ASSERT_TRUE(binder->clearHistory(kChat, [&](int code) { answers.append(code); }));
  ASSERT_TRUE(TestPeer::waitFor([&] { return frames.count(v1::CMD_MSG_OP) == 1; }));
  // The request is out but unanswered, so an early success reported here would be wrong.
  EXPECT_TRUE(answers.isEmpty());
  ASSERT_TRUE(frames.answer(frames.framesOf(v1::CMD_MSG_OP).back(), 3005, std::string()));
  ASSERT_TRUE(TestPeer::waitFor([&] { return !answers.isEmpty(); }));
  // The server's refusal reaches the callback with its code unchanged.
  EXPECT_EQ(answers, QList<int>{3005});

  answers.clear();
  // This callback runs before clearHistory() returns, so the next line can check it without
  // waiting.
  EXPECT_TRUE(binder->clearHistory(QStringLiteral("s_100_999"), [&](int code) { answers.append(code); }));
  EXPECT_EQ(answers, QList<int>{0});  // nothing stored: nothing to ask
}

}  // namespace
}  // namespace pellumo::desktop::test
