// Coin, note, location, link and call cards.
#include <QFile>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "desktop/calls/call_record_text.h"
#include "desktop/chat/items/item_row.h"
#include "desktop/chat/items/location_map.h"
#include "desktop/host/media_downloader.h"
#include "desktop/host/text_bounds.h"
#include "tests/desktop/chat/items/items_fixture.h"

namespace pellumo::desktop::testing {
namespace {

using MessageCards = ItemsTest;

// The count is fixed at 3, which the card reference below has to carry on.
v1::Message coin(v1::MsgType type, const char* id, int64_t amount, const char* greeting) {
  v1::Message message = wire(type);
  message.mutable_coin()->set_id(id);
  message.mutable_coin()->set_amount(amount);
  message.mutable_coin()->set_count(3);
  message.mutable_coin()->set_greeting(greeting);
  return message;
}

// "100" is the user's own side, as the transfer it sends waits for the recipient. The test first
// covers cards without any known state, then each state, then the reference used to open a card.
TEST_F(MessageCards, CoinCardsShowGreetingOrAmountAndTheirState) {
  const MessageItem packet = item(stored(kGroup, 1, "300", coin(v1::MSG_RED_PACKET, "rp", 500, "")));
  EXPECT_EQ(packet.kind, MessageItem::KindCoin);
  EXPECT_TRUE(packet.redPacket);
  // An empty greeting on a red packet falls back to the default wish.
  EXPECT_EQ(packet.text, QStringLiteral("Best wishes and good fortune!"));
  EXPECT_EQ(packet.detail, QStringLiteral("Red packet"));
  EXPECT_FALSE(packet.coinDone);
  EXPECT_EQ(item(stored(kGroup, 2, "300", coin(v1::MSG_RED_PACKET, "rp2", 500, "Cheers"))).text,
            QStringLiteral("Cheers"));
  // A transfer shows its amount with grouped thousands, followed by the sender's words if there
  // are any.
  EXPECT_EQ(item(stored(kSingle, 3, "200", coin(v1::MSG_TRANSFER, "t1", 12000, "rent"))).text,
            QStringLiteral("12,000 DedoZezo · rent"));
  EXPECT_EQ(item(stored(kSingle, 4, "200", coin(v1::MSG_TRANSFER, "t2", 12000, ""))).text,
            QStringLiteral("12,000 DedoZezo"));

  QHash<QString, CoinCardState> states;
  // Reads the map by reference at each call, so a case can swap the state and build the same
  // message again. The prefix keeps red packets and transfers with the same id apart.
  builder->services().coinCardState = [&states](bool redPacket, const QString& id) {
    return states.value((redPacket ? QStringLiteral("rp:") : QStringLiteral("tr:")) + id);
  };
  const StoredMessage redPacket = stored(kGroup, 5, "300", coin(v1::MSG_RED_PACKET, "r5", 500, ""));
  const StoredMessage incoming = stored(kSingle, 6, "200", coin(v1::MSG_TRANSFER, "t6", 10, ""));
  const StoredMessage outgoing = stored(kSingle, 7, "100", coin(v1::MSG_TRANSFER, "t7", 10, ""));
  // The first member of the state decides whether the rest counts: with false, "finished" is
  // ignored and the plain card is shown. An unknown status such as "odd" also falls back to the
  // plain label. "pending" reads differently for sender and recipient.
  const struct {
    const StoredMessage* message;
    QString key;
    CoinCardState state;
    QString detail;
    bool done;
  } cases[] = {
      {&redPacket, "rp:r5", {true, "finished", 25, {}}, "Claimed 25 DedoZezo", true},
      {&redPacket, "rp:r5", {true, "finished", 0, {}}, "All claimed", true},
      {&redPacket, "rp:r5", {true, "expired", 0, {}}, "Expired", true},
      {&redPacket, "rp:r5", {true, "open", 0, {}}, "Red packet", false},
      {&redPacket, "rp:r5", {false, "finished", 0, {}}, "Red packet", false},
      {&incoming, "tr:t6", {true, "accepted", 0, {}}, "Received", true},
      {&incoming, "tr:t6", {true, "refunded", 0, {}}, "Refunded", true},
      {&incoming, "tr:t6", {true, "pending", 0, {}}, "Pending", false},
      {&outgoing, "tr:t7", {true, "pending", 0, {}}, "Waiting for recipient", false},
      {&outgoing, "tr:t7", {true, "odd", 0, {}}, "DedoZezo Transfer", false},
  };
  for (const auto& c : cases) {
    // Cleared for each case so that a state from the case before cannot answer for another key.
    states.clear();
    states.insert(c.key, c.state);
    const MessageItem row = item(*c.message);
    EXPECT_EQ(row.detail, c.detail) << c.key.toStdString() << " " << c.state.status.toStdString();
    EXPECT_EQ(row.coinDone, c.done) << c.key.toStdString() << " " << c.state.status.toStdString();
  }

  const ItemRow row(outgoing);
  const std::optional<CoinCardRef> ref = builder->coinCardRef(row);
  ASSERT_TRUE(ref.has_value());
  // The reference repeats the wire values: amount 10, count 3, an empty greeting and the sender
  // "100".
  EXPECT_EQ(*ref, (CoinCardRef{QString::fromStdString(kSingle), false, QStringLiteral("t7"), 10, 3, QString(),
                               QStringLiteral("100"), true}));
  ASSERT_TRUE(store.recall(kSingle, 7, "100"));
  // Read back from the store, because the copy made earlier does not know about the recall. A
  // recalled coin message is plain text and can no longer be opened.
  const StoredMessage recalled = *store.message(kSingle, 7);
  EXPECT_FALSE(builder->coinCardRef(ItemRow(recalled)).has_value());
  EXPECT_EQ(item(recalled).kind, MessageItem::KindText);
}

v1::Message note(const char* title, const QString& preview, uint32_t tasks, uint32_t attachments) {
  v1::Message message = wire(v1::MSG_NOTE);
  message.mutable_note()->set_share_id("share-1");
  message.mutable_note()->set_title(title);
  message.mutable_note()->set_preview(preview.toStdString());
  message.mutable_note()->set_task_count(tasks);
  message.mutable_note()->set_attachment_count(attachments);
  return message;
}

TEST_F(MessageCards, NoteCardsShowTitlePreviewAndCounts) {
  const QString longPreview = QString(100, QLatin1Char('p'));
  // The emoji takes two UTF-16 units, at positions 39 and 40. A cut at 40 would keep only half of
  // it, so the text has to end at 39.
  const QString emojiAtCut = QString(39, QLatin1Char('e')) + QStringLiteral("\U0001F600tail");
  // Without a title the first 40 characters of the preview take its place. With a title the
  // preview moves to the detail line, before the counts, and "Note" stands in when there is
  // nothing else to show. One and several are worded differently.
  const struct {
    v1::Message message;
    QString text;
    QString detail;
  } cases[] = {
      {note(" Plan ", QString(), 3, 0), "Plan", "3 to-dos"},
      {note("", longPreview, 0, 0), longPreview.left(40), "Note"},
      {note("Plan", QStringLiteral("  short preview "), 0, 2), "Plan", "short preview · 2 attachments"},
      {note("Plan", longPreview, 1, 1), "Plan", longPreview.left(40) + " · 1 to-do · 1 attachment"},
      {note("", emojiAtCut, 0, 0), emojiAtCut.left(39), "Note"},
  };
  uint64_t seq = 1;
  for (const auto& c : cases) {
    const StoredMessage message = stored(kSingle, seq++, "200", c.message);
    MessageItem row;
    // The returned share id tells the caller which note the card stands for.
    EXPECT_EQ(builder->fillNoteCard(row, ItemRow(message)), QStringLiteral("share-1"));
    EXPECT_EQ(row.kind, MessageItem::KindNote);
    EXPECT_EQ(row.text, c.text);
    EXPECT_EQ(row.detail, c.detail);
  }
  // Without a share id the result is empty and the item must stay exactly as it was, with no
  // half-filled card.
  v1::Message unshared = note("Plan", QString(), 0, 0);
  unshared.mutable_note()->clear_share_id();
  MessageItem untouched;
  EXPECT_TRUE(builder->fillNoteCard(untouched, ItemRow(stored(kSingle, 20, "200", unshared))).isEmpty());
  EXPECT_EQ(untouched, MessageItem{});
}

// Without a name and an address the card shows a general label and the coordinates.
TEST_F(MessageCards, LocationCardsAndTheirMapLinks) {
  v1::Message bare = wire(v1::MSG_LOCATION);
  bare.mutable_location()->set_latitude(31.2304);
  bare.mutable_location()->set_longitude(121.4737);
  MessageItem row;
  const std::optional<QUrl> map = builder->fillLocationCard(row, ItemRow(stored(kSingle, 1, "200", bare)));
  EXPECT_EQ(row.kind, MessageItem::KindLocation);
  EXPECT_EQ(row.text, QStringLiteral("Location"));
  // The card rounds to five decimals, while the map link carries six.
  EXPECT_EQ(row.detail, QStringLiteral("31.23040, 121.47370"));
  ASSERT_TRUE(map.has_value());
  const QUrlQuery query(*map);
  EXPECT_EQ(query.queryItemValue(QStringLiteral("mlat")), QStringLiteral("31.230400"));
  EXPECT_EQ(query.queryItemValue(QStringLiteral("mlon")), QStringLiteral("121.473700"));
  EXPECT_EQ(map->fragment(), QStringLiteral("map=17/31.230400/121.473700"));
  EXPECT_EQ(map->scheme(), QStringLiteral("https"));

  // Name and address replace the label and the coordinates, with outer spaces removed.
  v1::Message named = bare;
  named.mutable_location()->set_name(" Harbour ");
  named.mutable_location()->set_address(" Pier 3 ");
  MessageItem namedRow;
  (void)builder->fillLocationCard(namedRow, ItemRow(stored(kSingle, 2, "200", named)));
  EXPECT_EQ(namedRow.text, QStringLiteral("Harbour"));
  EXPECT_EQ(namedRow.detail, QStringLiteral("Pier 3"));
}

TEST_F(MessageCards, LinkCardsFallBackToTheLinkAndItsHostAndUseACachedPicture) {
  v1::Message bare = wire(v1::MSG_LINK);
  // The literal is split after \xBC because the "c" that follows is a hex digit and would be read
  // as part of the escape. The two bytes are the UTF-8 form of the u with two dots.
  bare.mutable_link()->set_url(" https://b\xC3\xBC" "cher.de/page?q=1 ");
  MessageItem row;
  const std::optional<QString> link = builder->fillLinkCard(row, ItemRow(stored(kSingle, 1, "200", bare)));
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(*link, QStringLiteral("https://b\u00FCcher.de/page?q=1"));
  EXPECT_EQ(row.kind, MessageItem::KindLink);
  // With no title and no description, the trimmed link is the headline and its host the detail
  // line, both in readable form and not in punycode.
  EXPECT_EQ(row.text, *link);
  EXPECT_EQ(row.detail, QStringLiteral("b\u00FCcher.de"));
  EXPECT_TRUE(row.localPath.isEmpty());

  const QString picture = dir.path() + QStringLiteral("/thumb.jpg");
  QFile file(picture);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The bytes are not a real picture; the item only passes on the path.
  file.write("jpeg");
  file.close();
  // Ties the file to the image id, which is how the card finds it without a download.
  ASSERT_TRUE(store.setLocalFile("img-1", picture.toStdString()));
  v1::Message full = wire(v1::MSG_LINK);
  full.mutable_link()->set_url("https://example.org/a");
  full.mutable_link()->set_title("Example");
  full.mutable_link()->set_desc("A page");
  full.mutable_link()->set_image("img-1");
  const MessageItem withPicture = item(stored(kSingle, 2, "200", full));
  EXPECT_EQ(withPicture.text, QStringLiteral("Example"));
  EXPECT_EQ(withPicture.detail, QStringLiteral("A page"));
  EXPECT_EQ(withPicture.localPath, picture);
  EXPECT_TRUE(withPicture.forwardable);
}

// The leading space makes trimming and cutting work together: the result must begin with the text
// itself and stay within kLineTextLimit, even for a megabyte of input.
TEST_F(MessageCards, DetailLinesAreBoundedPrefixesOfWhatTheSenderChose) {
  // The detail line is laid out whole, on every paint of the bubble.
  const std::string huge = " " + std::string(1024 * 1024, 'd');
  v1::Message link = wire(v1::MSG_LINK);
  link.mutable_link()->set_url("https://example.org/a");
  link.mutable_link()->set_desc(huge);
  MessageItem linkRow;
  ASSERT_TRUE(builder->fillLinkCard(linkRow, ItemRow(stored(kSingle, 1, "200", link))).has_value());
  v1::Message place = wire(v1::MSG_LOCATION);
  place.mutable_location()->set_address(huge);
  MessageItem placeRow;
  ASSERT_TRUE(builder->fillLocationCard(placeRow, ItemRow(stored(kSingle, 2, "200", place))).has_value());
  for (const MessageItem& row : {linkRow, placeRow}) {
    EXPECT_LE(row.detail.size(), kLineTextLimit);
    EXPECT_TRUE(row.detail.startsWith(QStringLiteral("ddd")));
  }
}

TEST_F(MessageCards, MissingPicturesAndVoiceFilesAreFetched) {
  MediaDownloader downloader(QUrl(peer.httpUrl()), "token", dir.path() + QStringLiteral("/downloads"));
  // The builder only gets a pointer to this local object, so the test takes it away again before
  // it ends.
  builder->services().downloader = &downloader;
  v1::Message link = wire(v1::MSG_LINK);
  link.mutable_link()->set_url("https://example.org/a");
  link.mutable_link()->set_image("pic-9");
  // A link's picture is the sender's choice: the builder only asks for it, the size decides.
  EXPECT_TRUE(item(stored(kSingle, 1, "200", link)).localPath.isEmpty());
  // With a downloader but no callback for link pictures, nothing is started; -1 means that no
  // download is known for this id.
  EXPECT_EQ(downloader.downloadPercent(QStringLiteral("pic-9")), -1);
  QStringList asked;
  // Records the id and file name asked for, in place of the code that would decide about the
  // download.
  builder->services().autoDownloadLinkImage = [&asked](const QString& fileId, const QString& name) {
    asked.append(fileId + QLatin1Char('|') + name);
  };
  EXPECT_TRUE(item(stored(kSingle, 3, "200", link)).localPath.isEmpty());
  EXPECT_EQ(asked, QStringList{QStringLiteral("pic-9|link_thumb")});
  builder->services().autoDownloadLinkImage = nullptr;
  EXPECT_TRUE(downloader.targetPath(QStringLiteral("pic-9"), QStringLiteral("link_thumb")).endsWith(QStringLiteral("link_thumb")));

  v1::Message voice = wire(v1::MSG_VOICE);
  voice.mutable_media()->set_file_id("voice-9");
  voice.mutable_media()->set_name("a.amr");
  const StoredMessage message = stored(kSingle, 2, "200", voice);
  MessageItem row;
  // A voice message needs no callback: filling the item starts the download itself, so the
  // percentage is 0 and not -1.
  builder->fillVoice(row, *builder->mediaView(message));
  EXPECT_EQ(downloader.downloadPercent(QStringLiteral("voice-9")), 0);
  // The downloader is destroyed when the test body ends, while the builder belongs to the fixture
  // and lives on.
  builder->services().downloader.clear();
}

// The same record reads differently on each side: an unanswered call is "Missed call" for the one
// called and "No answer" for the caller, and only the former is flagged as missed.
TEST_F(MessageCards, CallRecordsNameHowTheCallEnded) {
  const auto call = [](bool video, uint32_t seconds, bool missed, const char* reason) {
    v1::Message message = wire(v1::MSG_CALL);
    message.mutable_call()->set_video(video);
    message.mutable_call()->set_duration_s(seconds);
    message.mutable_call()->set_missed(missed);
    message.mutable_call()->set_end_reason(reason);
    return message;
  };
  const MessageItem missed = item(stored(kSingle, 1, "200", call(true, 0, true, "missed")));
  EXPECT_EQ(missed.kind, MessageItem::KindCall);
  EXPECT_TRUE(missed.missedCall);
  EXPECT_TRUE(missed.videoCall);
  EXPECT_EQ(missed.text, QStringLiteral("Missed call"));
  EXPECT_FALSE(missed.forwardable);
  const MessageItem callerSide = item(stored(kSingle, 2, "100", call(false, 0, true, "missed")));
  EXPECT_FALSE(callerSide.missedCall);
  EXPECT_EQ(callerSide.text, QStringLiteral("No answer"));
  // 3725 seconds are 1 hour, 2 minutes and 5 seconds.
  EXPECT_EQ(item(stored(kSingle, 3, "100", call(false, 3725, false, "hangup"))).text, QStringLiteral("Duration 1:02:05"));
  // A call that failed before it connected has no length to show; one that failed later keeps it.
  EXPECT_EQ(item(stored(kSingle, 4, "100", call(false, 0, false, "failed"))).text, QStringLiteral("Call failed to connect"));
  EXPECT_EQ(item(stored(kSingle, 5, "200", call(false, 0, false, "failed"))).text, QStringLiteral("Call failed to connect"));
  EXPECT_EQ(item(stored(kSingle, 6, "100", call(false, 65, false, "failed"))).text, QStringLiteral("Duration 01:05"));

  // Checks the choice of text directly, with a fixed length of 19 seconds. An empty reason falls
  // back to the missed flag, and "rejected" depends on who called, while "busy" gives the same key
  // for both sides.
  const struct {
    const char* reason;
    bool missed, mine;
    const char* key;
  } keys[] = {
      {"", true, false, "call.record_missed"},          {"rejected", false, false, "call.record_rejected"},
      {"busy", false, false, "call.record_peer_busy"},   {"canceled", false, true, "call.record_canceled"},
      {"rejected", false, true, "call.record_peer_rejected"}, {"busy", false, true, "call.record_peer_busy"},
      {"missed", true, true, "call.record_peer_no_answer"},   {"hangup", false, true, "call.record_duration"},
  };
  for (const auto& k : keys) {
    EXPECT_EQ(callRecordKey(QString::fromLatin1(k.reason), k.missed, k.mine, 19), QString::fromLatin1(k.key)) << k.reason;
  }
  // Hours appear from 3600 seconds on and are not padded. The largest value is 1193046 hours with
  // 1695 seconds left, which is 28:15, so the sum must not overflow on the way.
  const struct {
    quint32 seconds;
    const char* text;
  } durations[] = {{0, "00:00"}, {65, "01:05"}, {3599, "59:59"}, {3600, "1:00:00"}, {3725, "1:02:05"},
                   {UINT32_MAX, "1193046:28:15"}};
  for (const auto& d : durations) EXPECT_EQ(formatCallDuration(d.seconds), QString::fromLatin1(d.text)) << d.seconds;
}

// A transfer is shown as a card only for amounts from 1 to 2^53 - 1; anything else becomes a plain
// bracketed label. A call length counts up to seven days, and beyond that only the end of the call
// is stated.
TEST_F(MessageCards, ValuesBeyondTheirFieldShowAsUnknownNeverAsOrdinaryOnes) {
  const auto call = [](uint32_t seconds) {
    v1::Message message = wire(v1::MSG_CALL);
    message.mutable_call()->set_duration_s(seconds);
    message.mutable_call()->set_end_reason("hangup");
    return message;
  };
  // The largest whole number up to which a double, and so a typical JSON reader, holds every
  // integer exactly: 9,007,199,254,740,991.
  constexpr int64_t kJsonExact = (int64_t{1} << 53) - 1;
  const struct {
    v1::Message message;
    const char* text;
    // The limits are tested from both sides: 0 and 1, 2^53 - 1 and 2^53, and 604800 seconds (168
    // hours) against one second more.
    bool card;
  } cases[] = {
      {coin(v1::MSG_TRANSFER, "t1", INT64_MIN, ""), "[DedoZezo Transfer]", false},
      {coin(v1::MSG_TRANSFER, "t2", -1, ""), "[DedoZezo Transfer]", false},
      {coin(v1::MSG_TRANSFER, "t3", 0, ""), "[DedoZezo Transfer]", false},
      {coin(v1::MSG_TRANSFER, "t4", kJsonExact + 1, ""), "[DedoZezo Transfer]", false},
      {coin(v1::MSG_TRANSFER, "t5", INT64_MAX, ""), "[DedoZezo Transfer]", false},
      // A red packet shows its greeting, never its amount: still a card, with no amount to open.
      {coin(v1::MSG_RED_PACKET, "r1", INT64_MIN, "Cheers"), "Cheers", true},
      {coin(v1::MSG_TRANSFER, "t6", 1, ""), "1 DedoZezo", true},
      {coin(v1::MSG_TRANSFER, "t7", kJsonExact, ""), "9,007,199,254,740,991 DedoZezo", true},
      {call(UINT32_MAX), "Call ended", false},
      {call(7 * 24 * 3600 + 1), "Call ended", false},
      {call(7 * 24 * 3600), "Duration 168:00:00", false},
  };
  uint64_t seq = 0;
  for (const auto& c : cases) {
    const StoredMessage message = stored(kSingle, ++seq, "200", c.message);
    const MessageItem row = item(message);
    EXPECT_EQ(row.text, QString::fromUtf8(c.text)) << seq;
    // The remaining checks concern coin cards, so calls end here.
    if (c.message.type() == v1::MSG_CALL) continue;
    EXPECT_EQ(row.kind == MessageItem::KindCoin, c.card) << seq;
    const std::optional<CoinCardRef> ref = builder->coinCardRef(ItemRow(message));
    // What is not shown as a card must not be openable either, so the reference exists exactly
    // when the card does.
    EXPECT_EQ(ref.has_value(), c.card) << seq;
    if (ref) {
      // The red packet with INT64_MIN still has a reference, so this proves that the wire amount
      // is not passed on unchecked.
      EXPECT_TRUE(ref->amount >= 0 && ref->amount <= kJsonExact) << seq;
    }
  }
}

}  // namespace
}  // namespace pellumo::desktop::testing
