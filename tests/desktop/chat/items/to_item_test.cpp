// Rows built from stored messages of every type: keys, ticks, names, recall notes, notices, previews.
#include <gtest/gtest.h>

#include "core/models/conv_ids.h"
#include "desktop/chat/items/message_keys.h"
#include "tests/desktop/chat/items/items_fixture.h"

namespace pellumo::desktop::testing {
namespace {

using MessageItems = ItemsTest;

struct TypeCase {
  const char* name;
  v1::Message message;
  std::string text;  // the stored search text
  int kind;
  QString expected;  // the row text; empty: not checked
};

v1::Message media(v1::MsgType type, const char* name) {
  v1::Message message = wire(type);
  message.mutable_media()->set_file_id("f1");
  message.mutable_media()->set_name(name);
  return message;
}

TEST_F(MessageItems, EveryTypeGetsItsBubbleOrItsPreviewText) {
  v1::Message card = wire(v1::MSG_CARD);
  card.mutable_card()->set_user_id("300");
  v1::Message link = wire(v1::MSG_LINK);
  link.mutable_link()->set_url("https://example.org/a");
  link.mutable_link()->set_title("Example");
  v1::Message merged = wire(v1::MSG_MERGED);
  merged.mutable_merged()->set_title("Trip");
  v1::Message note = wire(v1::MSG_NOTE);
  note.mutable_note()->set_share_id("sh1");
  note.mutable_note()->set_title("Plan");
  v1::Message location = wire(v1::MSG_LOCATION);
  location.mutable_location()->set_name("Harbour");
  v1::Message packet = wire(v1::MSG_RED_PACKET);
  packet.mutable_coin()->set_id("rp1");
  packet.mutable_coin()->set_greeting("Cheers");
  v1::Message transfer = wire(v1::MSG_TRANSFER);
  transfer.mutable_coin()->set_id("tr1");
  transfer.mutable_coin()->set_amount(12000);
  v1::Message call = wire(v1::MSG_CALL);
  call.mutable_call()->set_duration_s(65);
  v1::Message system = wire(v1::MSG_SYSTEM);
  system.mutable_system()->set_text("Something happened");
  v1::Message op = wire(v1::MSG_OP);
  op.mutable_op()->set_type(v1::OP_RECALL);
  v1::Message unknown;
  unknown.set_type(static_cast<v1::MsgType>(55));
  v1::Message noteWithoutShare = wire(v1::MSG_NOTE);
  noteWithoutShare.mutable_note()->set_title("Plan");
  v1::Message coinWithoutId = wire(v1::MSG_RED_PACKET);
  coinWithoutId.mutable_coin()->set_greeting("Cheers");
  v1::Message linkAsText = wire(v1::MSG_LINK);
  linkAsText.mutable_text()->set_text("not a link card");

  const std::vector<TypeCase> cases = {
      {"text", [] { v1::Message m = wire(v1::MSG_TEXT); m.mutable_text()->set_text("hello"); return m; }(), "hello",
       MessageItem::KindText, QStringLiteral("hello")},
      {"image", media(v1::MSG_IMAGE, "a.png"), "a.png", MessageItem::KindText, QStringLiteral("[Image]")},
      {"gif", media(v1::MSG_GIF, "a.gif"), "", MessageItem::KindText, QStringLiteral("[GIF]")},
      {"video", media(v1::MSG_VIDEO, "a.mp4"), "", MessageItem::KindText, QStringLiteral("[Video]")},
      {"voice", media(v1::MSG_VOICE, "a.amr"), "", MessageItem::KindText, QStringLiteral("[Voice]")},
      {"file", media(v1::MSG_FILE, "report.pdf"), "report.pdf", MessageItem::KindText,
       QStringLiteral("[File] report.pdf")},
      {"card", card, "", MessageItem::KindText, QStringLiteral("[Contact]")},
      {"link", link, "", MessageItem::KindLink, QStringLiteral("Example")},
      {"merged", merged, "", MessageItem::KindMerged, QString()},
      {"note", note, "", MessageItem::KindNote, QStringLiteral("Plan")},
      {"location", location, "", MessageItem::KindLocation, QStringLiteral("Harbour")},
      {"red packet", packet, "", MessageItem::KindCoin, QStringLiteral("Cheers")},
      {"transfer", transfer, "", MessageItem::KindCoin, QStringLiteral("12,000 DedoZezo")},
      {"call", call, "", MessageItem::KindCall, QStringLiteral("Duration 01:05")},
      {"system", system, "", MessageItem::KindText, QStringLiteral("Something happened")},
      {"operation", op, "", MessageItem::KindText, QStringLiteral("[This message cannot be viewed in this version]")},
      {"unknown type", unknown, "", MessageItem::KindText,
       QStringLiteral("[This message cannot be viewed in this version]")},
      {"note without share", noteWithoutShare, "Plan", MessageItem::KindText, QStringLiteral("[Note] Plan")},
      {"coin without id", coinWithoutId, "", MessageItem::KindText, QStringLiteral("[Red packet]")},
      {"link with other content", linkAsText, "", MessageItem::KindText, QStringLiteral("[Link]")},
  };
  uint64_t seq = 1;
  for (const TypeCase& c : cases) {
    const MessageItem row = item(stored(kSingle, seq++, "200", c.message, c.text));
    EXPECT_EQ(row.kind, c.kind) << c.name;
    if (!c.expected.isEmpty()) {
      EXPECT_EQ(row.text, c.expected) << c.name;
    }
    EXPECT_FALSE(row.mine) << c.name;
    EXPECT_TRUE(row.senderName.isEmpty()) << c.name;
  }
}

TEST_F(MessageItems, UnparsableBodiesFallBackToThePreviewText) {
  for (v1::MsgType type : {v1::MSG_LOCATION, v1::MSG_LINK, v1::MSG_CALL, v1::MSG_TRANSFER, v1::MSG_MERGED}) {
    StoredMessage row;
    row.convId = kSingle;
    row.seq = 40 + static_cast<uint64_t>(type);
    row.senderId = "200";
    row.type = type;
    row.body = "\xff\xff not protobuf";
    ASSERT_TRUE(store.upsert(row));
    const MessageItem built = item(*store.message(kSingle, row.seq));
    EXPECT_EQ(built.kind, MessageItem::KindText) << type;
    EXPECT_TRUE(built.text.startsWith(QLatin1Char('['))) << type << " " << built.text.toStdString();
    EXPECT_FALSE(built.forwardable) << type;
  }
}

TEST_F(MessageItems, KeysStayAcrossAcknowledgement) {
  const StoredMessage sending = pending(kSingle, "c-1", [] {
    v1::Message m = wire(v1::MSG_TEXT);
    m.mutable_text()->set_text("hi");
    return m;
  }(), "hi");
  const MessageItem before = item(sending);
  EXPECT_EQ(before.key, QStringLiteral("c-1"));
  EXPECT_EQ(before.state, MessageItem::StateSending);
  EXPECT_TRUE(before.mine);
  ASSERT_TRUE(store.markSent(kSingle, "c-1", 9, 1700000000009));
  const MessageItem after = item(*store.message(kSingle, 9));
  EXPECT_EQ(after.key, before.key);
  EXPECT_EQ(after.seq, 9u);

  EXPECT_EQ(item(text(kSingle, 12, "200", "x")).key, QStringLiteral("seq:12"));
}

TEST_F(MessageItems, PeerMarksExistOnlyForOneToOneChats) {
  EXPECT_FALSE(builder->peerMarks(QStringLiteral("g_1")).set);
  EXPECT_FALSE(builder->peerMarks(QStringLiteral("c_7")).set);
  EXPECT_FALSE(builder->peerMarks(QString::fromStdString(selfConvId("100"))).set);
  const PeerMarks unknown = builder->peerMarks(QString::fromStdString(kSingle));
  EXPECT_TRUE(unknown.set);
  EXPECT_EQ(unknown.deliveredSeq, 0u);
  EXPECT_EQ(unknown.readSeq, 0u);
  ASSERT_TRUE(store.saveDelivered(kSingle, "200", 7));
  ASSERT_TRUE(store.saveRead(kSingle, "200", 5));
  EXPECT_EQ(builder->peerMarks(QString::fromStdString(kSingle)), (PeerMarks{true, 7, 5}));
}

TEST_F(MessageItems, TicksFollowThePeersPositions) {
  const StoredMessage mine = text(kSingle, 6, "100", "mine");
  const struct {
    PeerMarks marks;
    int state;
  } cases[] = {
      {{false, 10, 10}, MessageItem::StateSent}, {{true, 5, 0}, MessageItem::StateSent},
      {{true, 6, 0}, MessageItem::StateDelivered}, {{true, 6, 6}, MessageItem::StateRead},
      {{true, 0, 9}, MessageItem::StateRead},
  };
  for (const auto& c : cases) EXPECT_EQ(builder->toItem(mine, c.marks).state, c.state);
  const StoredMessage inGroup = text(kGroup, 6, "100", "mine");
  EXPECT_EQ(builder->toItem(inGroup).state, MessageItem::StateSent);
}

TEST_F(MessageItems, SenderNamesShowOnlyInGroups) {
  const MessageItem member = item(text(kGroup, 1, "300", "hi"));
  EXPECT_EQ(member.senderName, QStringLiteral("Danny"));
  EXPECT_FALSE(member.hideSenderName);
  EXPECT_EQ(item(text(kGroup, 2, "999", "hi")).senderName, QStringLiteral("Tessavo User"));
  EXPECT_TRUE(item(text(kGroup, 3, "100", "mine")).senderName.isEmpty());
  EXPECT_TRUE(item(text(kChannel, 1, "300", "post")).senderName.isEmpty());

  builder->services().showGroupMemberNames = [](const QString& self, const QString& conv) {
    return !(self == kSelf && conv == QStringLiteral("g_1"));
  };
  EXPECT_TRUE(item(text(kGroup, 4, "300", "hi")).hideSenderName);

  builder->services().titleCache.clear();
  EXPECT_EQ(item(text(kGroup, 5, "300", "hi")).senderName, QStringLiteral("Tessavo User"));
}

TEST_F(MessageItems, RefusedSendsAskForAFriendRequestInOneToOneChats) {
  const auto failed = [this](const std::string& conv, const std::string& id, int32_t code) {
    v1::Message m = wire(v1::MSG_TEXT);
    m.mutable_text()->set_text("x");
    pending(conv, id, m, "x");
    EXPECT_TRUE(store.markFailed(conv, id, code));
    return readBack(conv, id);
  };
  EXPECT_EQ(item(failed(kSingle, "f1", 3001)).friendVerifyPeer, QStringLiteral("200"));
  EXPECT_TRUE(item(failed(kGroup, "f2", 3001)).friendVerifyPeer.isEmpty());
  EXPECT_TRUE(item(failed(kSingle, "f3", 3002)).friendVerifyPeer.isEmpty());

  const StoredMessage marked = failed(kSingle, "f4", 0);
  EXPECT_TRUE(item(marked).friendVerifyPeer.isEmpty());
  ASSERT_TRUE(store.setMeta(friendVerificationKey("f4"), "1"));
  const MessageItem flagged = item(marked);
  EXPECT_EQ(flagged.friendVerifyPeer, QStringLiteral("200"));
  EXPECT_EQ(flagged.state, MessageItem::StateFailed);
}

TEST_F(MessageItems, RecalledMessagesBecomeNoteLines) {
  v1::Message image = media(v1::MSG_IMAGE, "a.png");
  stored(kSingle, 3, "200", image);
  ASSERT_TRUE(store.recall(kSingle, 3, "200"));
  const MessageItem recalled = item(*store.message(kSingle, 3));
  EXPECT_TRUE(recalled.recalled);
  EXPECT_EQ(recalled.kind, MessageItem::KindText);
  EXPECT_EQ(recalled.uploadPercent, -1);
  EXPECT_EQ(recalled.text, QStringLiteral("Bobby recalled a message"));
  EXPECT_FALSE(recalled.forwardable);

  text(kSingle, 4, "100", "typo");
  ASSERT_TRUE(store.recall(kSingle, 4, "100"));
  const StoredMessage mine = *store.message(kSingle, 4);
  EXPECT_EQ(item(mine).text, QStringLiteral("You recalled a message"));
  EXPECT_TRUE(item(mine).reeditText.isEmpty());
  recalledTexts.insert(QString::fromStdString(kSingle) + QStringLiteral("\nseq:4"), QStringLiteral("typo"));
  EXPECT_EQ(item(mine).reeditText, QStringLiteral("typo"));
}

TEST_F(MessageItems, SystemNoticesRenderEvenWhenRecalled) {
  v1::Message notice = wire(v1::MSG_SYSTEM);
  notice.mutable_system()->set_key("group.sys.renamed");
  (*notice.mutable_system()->mutable_args())["user_id"] = "300";
  (*notice.mutable_system()->mutable_args())["name"] = "Climbers";
  notice.mutable_system()->set_text("fallback");
  const StoredMessage row = stored(kGroup, 8, "300", notice);
  const MessageItem rendered = item(row);
  EXPECT_TRUE(rendered.recalled);
  EXPECT_FALSE(rendered.forwardable);
  EXPECT_TRUE(rendered.text.contains(QStringLiteral("Danny"))) << rendered.text.toStdString();
  EXPECT_TRUE(rendered.text.contains(QStringLiteral("Climbers"))) << rendered.text.toStdString();
  EXPECT_EQ(builder->systemNoticeUserIds(row), QStringList{QStringLiteral("300")});
  v1::Message odd = notice;
  (*odd.mutable_system()->mutable_args())["user_ids"] = "301,../x,,302";
  EXPECT_EQ(builder->systemNoticeUserIds(stored(kGroup, 10, "0", odd)),
            (QStringList{QStringLiteral("300"), QStringLiteral("301"), QStringLiteral("302")}));

  // Recalled while its body is still stored: still the notice.
  StoredMessage recalledCopy = row;
  recalledCopy.recalled = true;
  recalledCopy.recalledBy = "300";
  EXPECT_EQ(item(recalledCopy).text, rendered.text);
  // Recalled in the store, which drops the body: the recall note, never an empty line.
  ASSERT_TRUE(store.recall(kGroup, 8, "300"));
  const MessageItem emptied = item(*store.message(kGroup, 8));
  EXPECT_TRUE(emptied.recalled);
  EXPECT_EQ(emptied.text, QStringLiteral("Danny recalled a message"));

  StoredMessage broken;
  broken.convId = kGroup;
  broken.seq = 9;
  broken.type = v1::MSG_SYSTEM;
  broken.senderId = "0";
  broken.body = "\x01";
  broken.text = "stored text";
  ASSERT_TRUE(store.upsert(broken));
  EXPECT_EQ(item(*store.message(kGroup, 9)).text, QStringLiteral("stored text"));
  EXPECT_TRUE(builder->systemNoticeUserIds(broken).isEmpty());
}

TEST_F(MessageItems, ForwardableAndTranslatableFollowTheMessage) {
  const MessageItem plain = item(text(kSingle, 1, "200", "hello"));
  EXPECT_TRUE(plain.forwardable);
  EXPECT_TRUE(plain.translatable);
  v1::Message unuploaded = media(v1::MSG_IMAGE, "a.png");
  unuploaded.mutable_media()->clear_file_id();
  EXPECT_FALSE(item(stored(kSingle, 2, "200", unuploaded)).forwardable);
  v1::Message call = wire(v1::MSG_CALL);
  call.mutable_call();
  EXPECT_FALSE(item(stored(kSingle, 3, "200", call)).forwardable);
  EXPECT_FALSE(item(text(kSingle, 4, "200", "   ")).translatable);
}

TEST_F(MessageItems, AHugeTextShowsWholeThoughOnlyItsStartIsKeptForSearch) {
  const std::string huge(1 << 20, 'h');
  v1::Message message = wire(v1::MSG_TEXT);
  message.mutable_text()->set_text(huge);
  const MessageItem row = item(stored(kSingle, 1, "200", message, huge.substr(0, 16384)));
  EXPECT_EQ(row.text.size(), qsizetype(huge.size()));
  EXPECT_FALSE(row.translatable);
}

TEST_F(MessageItems, APageReadsItsEntriesInOneQueryAndQuotesOnThePageFromMemory) {
  int batches = 0;
  std::vector<std::string> asked;
  builder->services().readMetaBatch = [&](const std::vector<std::string>& keys) {
    ++batches;
    asked = keys;
    std::map<std::string, std::string> values;
    for (const std::string& key : keys) values[key] = store.meta(key);
    return values;
  };
  std::vector<StoredMessage> page;
  for (uint64_t seq = 1; seq <= 20; ++seq) page.push_back(text(kSingle, seq, seq % 2 ? "200" : "100", "line"));
  v1::Message reply = wire(v1::MSG_TEXT);
  reply.mutable_text()->set_text("answer");
  reply.mutable_quote()->set_seq(3);
  reply.mutable_quote()->set_sender_id("200");
  reply.mutable_quote()->set_preview("line");
  page.push_back(stored(kSingle, 21, "100", reply, "answer"));
  ASSERT_TRUE(store.setMeta(translationMetaKey(kSingle, 5, "en"),
                            translationKey(QStringLiteral("line")).toStdString() + "\nLinie"));

  const quint64 before = builder->storeReads();
  const QList<MessageItem> items = builder->toItems(page, {});
  EXPECT_EQ(builder->storeReads() - before, 1u);
  EXPECT_EQ(batches, 1);
  EXPECT_EQ(asked.size(), 42u);  // hidden flag and translation of each text row
  ASSERT_EQ(items.size(), 21);
  EXPECT_EQ(items[4].transcript, QStringLiteral("Linie"));
  EXPECT_EQ(items[20].quoteSeq, 3u);
  EXPECT_EQ(items[20].quoteText, QStringLiteral("Bobby: line"));
  for (qsizetype i = 0; i < items.size(); ++i) EXPECT_EQ(items[i], builder->toItem(page[size_t(i)], {})) << i;
}

TEST_F(MessageItems, WithoutAHookThePageIsReadThroughTheStoresBatchedLookup) {
  std::vector<StoredMessage> page;
  for (uint64_t seq = 1; seq <= 40; ++seq) page.push_back(text(kSingle, seq, "200", "line"));
  ASSERT_TRUE(store.setMeta(translationMetaKey(kSingle, 39, "en"),
                            translationKey(QStringLiteral("line")).toStdString() + "\nLinie"));
  const quint64 before = builder->storeReads();
  const QList<MessageItem> items = builder->toItems(page, {});
  EXPECT_EQ(builder->storeReads() - before, 3u);  // 80 keys, 32 per query
  ASSERT_EQ(items.size(), 40);
  EXPECT_EQ(items[38].transcript, QStringLiteral("Linie"));
}

}  // namespace
}  // namespace pellumo::desktop::testing
