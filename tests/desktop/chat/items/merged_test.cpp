// MergedRecords chat records: the card lines and the viewer's rows, nested records included.
#include <QDateTime>

#include <gtest/gtest.h>

#include "desktop/chat/items/item_row.h"
#include "desktop/host/text_bounds.h"
#include "tests/desktop/chat/items/items_fixture.h"

namespace pellumo::desktop::testing {
namespace {

using MergedRecords = ItemsTest;

// Checks two readings of the same record: the short card in a chat row, which flattens, shortens
// and bounds what it shows, and the viewer, which opens one level of nesting at a time from
// serialized bytes. Records are assembled from the inside out with textFrom and record, then
// either stored and turned into an item or serialized and passed to mergedRecord. Sender names in
// both come from the title cache first, then from the names the record carries, then from a
// default.
v1::Message textFrom(const char* sender, const char* body) {
  v1::Message message = wire(v1::MSG_TEXT);
  message.set_sender_id(sender);
  message.set_send_time_ms(1700000000000);
  message.mutable_text()->set_text(body);
  return message;
}

// Inner messages are copied in the given order. A nested record therefore needs its sender set
// before it is passed in here; later changes to the original don't reach the copy.
v1::Message record(const char* title, const std::vector<v1::Message>& messages) {
  v1::Message message = wire(v1::MSG_MERGED);
  message.mutable_merged()->set_title(title);
  for (const v1::Message& inner : messages) *message.mutable_merged()->add_messages() = inner;
  return message;
}

// The quote line and the card's lines put the interface language's colon after the sender's name:
// the full-width one in Chinese and Japanese only.
TEST_F(MergedRecords, QuoteAndCardLinesTakeTheInterfaceLanguagesColon) {
  // The stored text differs from the preview the reply carries, so the expected "carried" shows
  // which of the two the quote line uses.
  text(kGroup, 1, "200", "original");
  v1::Message reply = wire(v1::MSG_TEXT);
  reply.mutable_text()->set_text("reply");
  reply.mutable_quote()->set_seq(1);
  reply.mutable_quote()->set_sender_id("200");
  reply.mutable_quote()->set_preview("carried");
  const StoredMessage quoting = stored(kGroup, 2, "300", reply, "reply");
  const StoredMessage card = stored(kSingle, 3, "200", record("Trip", {textFrom("200", "hi")}));
  const struct {
    const char* language;
    QString colon;
  } cases[] = {{"en", QStringLiteral(": ")}, {"fr", QStringLiteral(" : ")}, {"zh-CN", QStringLiteral("\uFF1A")}, {"ja", QStringLiteral("\uFF1A")}};
  for (const auto& c : cases) {
    // Both rows were stored once, before the loop. Only the tables change between rounds, so the
    // colon has to be chosen each time an item is built.
    ASSERT_TRUE(i18n.load(QString::fromLatin1(c.language), QStringLiteral(":/i18n")));
    EXPECT_EQ(item(quoting).quoteText, QStringLiteral("Bobby") + c.colon + QStringLiteral("carried")) << c.language;
    // Everything after the first line break, which leaves out the title; with one message that is
    // a single line.
    EXPECT_EQ(item(card).text.section(u'\n', 1), QStringLiteral("Bobby") + c.colon + QStringLiteral("hi")) << c.language;
  }
}

TEST_F(MergedRecords, CardShowsTitleFourLinesAndFooter) {
  v1::Message file = wire(v1::MSG_FILE);
  file.set_sender_id("201");
  file.mutable_media()->set_file_id("f");
  file.mutable_media()->set_name("plan.pdf");
  v1::Message image = wire(v1::MSG_IMAGE);
  image.set_sender_id("500");
  image.mutable_media()->set_file_id("i");
  // Seven messages for a card that shows four. The first turns its address into "[Link]", keeps
  // the comma after it and loses the doubled space; the fourth has its line break flattened.
  v1::Message rec = record("Trip\nnotes", {textFrom("200", "see https://example.org/x, then  go"), file, image,
                                           textFrom("600", "line\n two"), textFrom("700", "fifth"),
                                           textFrom("800", "sixth"), textFrom("../auth", "odd sender")});
  (*rec.mutable_merged()->mutable_sender_names())["500"] = "Eve\nN";
  (*rec.mutable_merged()->mutable_sender_names())["200"] = "Robert";
  // Each name source gets its turn: 200 has a remark, which wins over the carried "Robert"; 500
  // has only the carried "Eve\nN", shown on one line; 600 has neither and gets the default name.
  const MessageItem card = item(stored(kSingle, 1, "200", rec));
  EXPECT_EQ(card.kind, MessageItem::KindMerged);
  EXPECT_EQ(card.detail, QStringLiteral("Chat history"));
  EXPECT_EQ(card.text, QStringLiteral("Trip notes\n"
                                      "Bobby: see [Link], then go\n"
                                      "Carol: [File] plan.pdf\n"
                                      "Eve N: [Image]\n"
                                      "Tessavo User: line two"));
  // Names of all six senders are asked for, not only of the four shown.
  settle();
  QStringList paths;
  for (const PeerRequest& request : realRequests()) paths << QString::fromUtf8(request.path);
  // 800 sent the sixth message, which the card doesn't show.
  EXPECT_TRUE(paths.join(QLatin1Char(' ')).contains(QStringLiteral("800"))) << paths.join(QLatin1Char(' ')).toStdString();
  // The last sender id holds a path step. Put into a request it would point at another address, so
  // no request may contain it.
  for (const QString& path : paths) EXPECT_FALSE(path.contains(QStringLiteral("auth"))) << path.toStdString();

  // An empty title falls back to the general heading, so the first line of a card is not blank.
  const MessageItem untitled = item(stored(kSingle, 2, "200", record("", {textFrom("200", "hi")})));
  EXPECT_EQ(untitled.text.section(QLatin1Char('\n'), 0, 0), QStringLiteral("Chat history"));

  ASSERT_TRUE(store.recall(kSingle, 2, "200"));
  // The row is read again because the earlier copy doesn't change with the store. Once recalled,
  // the record shows as text and no longer as a card.
  EXPECT_EQ(item(*store.message(kSingle, 2)).kind, MessageItem::KindText);
}

// A row of a record of any length reads only its first messages, and its card is as before.
TEST_F(MergedRecords, ARowReadsOnlyTheFirstMessagesOfALongRecord) {
  std::vector<v1::Message> messages;
  // Only the first message differs, so the card line below proves that reading starts at the front
  // of the record.
  for (int i = 0; i < 5000; ++i) messages.push_back(textFrom("200", i == 0 ? "first" : "later"));
  const StoredMessage long_ = stored(kSingle, 3, "200", record("Long", messages));
  const ItemRow row(long_);
  // The body is reached through a pointer, so the test must stop here if it is null.
  ASSERT_NE(row.body(), nullptr);
  EXPECT_EQ(row.body()->merged().title(), "Long");
  // The parsed message itself holds no more than the row limit, not merely the card made from it.
  EXPECT_EQ(size_t(row.body()->merged().messages_size()), ItemRow::kMergedRowsRead);
  const QStringList lines = item(long_).text.split(u'\n');
  // The title and four message lines.
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(lines[0], QStringLiteral("Long"));
  EXPECT_EQ(lines[1], QStringLiteral("Bobby: first"));
}

TEST_F(MergedRecords, CardLinesAreBoundedPrefixesOfWhatTheSenderChose) {
  // The card is laid out as soon as the record arrives: each of its lines takes a bounded prefix.
  const std::string huge(1024 * 1024, 'w');
  // Puts a megabyte in each place a sender controls: the title, a message text and, through the
  // carried names, the name of 500.
  v1::Message rec = record(huge.c_str(), {textFrom("200", huge.c_str()), textFrom("500", "short")});
  (*rec.mutable_merged()->mutable_sender_names())["500"] = huge;
  const MessageItem card = item(stored(kSingle, 1, "200", rec));
  EXPECT_EQ(card.kind, MessageItem::KindMerged);
  const QStringList lines = card.text.split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 3);
  // A line can hold a cut name and a cut text, so the bound is about twice the limit for one of
  // them.
  for (const QString& line : lines) EXPECT_LE(line.size(), 2 * kLineTextLimit + 1) << line.left(40).toStdString();
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Bobby: www")));
  // The name is cut on its own. If the joined line were cut instead, the huge name would push
  // "short" out.
  EXPECT_TRUE(lines[2].endsWith(QStringLiteral(": short")));
}

TEST_F(MergedRecords, ViewerOpensRecordsNestedTwoDeep) {
  const v1::Message innermost = record("Deepest", {textFrom("201", "bottom")});
  v1::Message middle = record("Middle", {textFrom("200", "middle text"), innermost});
  // Set before the record is copied into the top one.
  middle.set_sender_id("300");
  v1::Message untitledNested = record("", {textFrom("200", "x")});
  untitledNested.set_sender_id("200");
  v1::Message top = record("Top\nline", {textFrom("200", "see https://example.org/x"), middle, untitledNested});
  const std::string body = top.SerializeAsString();

  const MergedRecord first = builder->mergedRecord(body);
  // The viewer keeps the line break in the title, where the card turns it into a space.
  EXPECT_EQ(first.title, QStringLiteral("Top\nline"));
  ASSERT_EQ(first.size(), 3);
  // The address is also kept in full here; only the card shortens it to "[Link]".
  EXPECT_EQ(first.row(0).preview, QStringLiteral("see https://example.org/x"));
  EXPECT_EQ(first.row(0).senderName, QStringLiteral("Bobby"));
  // The expected text goes through the same local time conversion, so the test passes in any time
  // zone.
  EXPECT_EQ(first.row(0).timeText,
            QDateTime::fromMSecsSinceEpoch(1700000000000).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
  // A plain message has no record to open, so its row carries no bytes.
  EXPECT_TRUE(first.row(0).body.empty());
  EXPECT_EQ(first.row(1).preview, QStringLiteral("[Chat History] Middle"));
  EXPECT_EQ(first.row(1).type, v1::MSG_MERGED);
  // Without a title the label stands alone, with no space after it.
  EXPECT_EQ(first.row(2).preview, QStringLiteral("[Chat History]"));

  // The row's body is the input for the next level. Nothing but these bytes is passed on, and the
  // third level below is opened the same way.
  const MergedRecord second = builder->mergedRecord(first.row(1).body);
  EXPECT_EQ(second.title, QStringLiteral("Middle"));
  ASSERT_EQ(second.size(), 2);
  EXPECT_EQ(second.row(1).preview, QStringLiteral("[Chat History] Deepest"));

  const MergedRecord third = builder->mergedRecord(second.row(1).body);
  EXPECT_EQ(third.title, QStringLiteral("Deepest"));
  ASSERT_EQ(third.size(), 1);
  EXPECT_EQ(third.row(0).preview, QStringLiteral("bottom"));
  EXPECT_EQ(third.row(0).senderName, QStringLiteral("Carol"));

  // Bytes that can't be parsed give an empty record, which the caller sees as no title and no
  // rows.
  const MergedRecord broken = builder->mergedRecord("\xff\x01");
  EXPECT_TRUE(broken.title.isEmpty());
  EXPECT_TRUE(broken.isEmpty());
}

TEST_F(MergedRecords, SenderNamesPreferTheRemarkThenTheCarriedName) {
  MergedView view;
  view.senderNames = {{"200", "Robert"}, {"900", "Carried"}};
  MergedViewRow row;
  row.senderId = "200";
  EXPECT_EQ(builder->mergedSenderName(row, view), QStringLiteral("Bobby"));
  row.senderId = "900";
  EXPECT_EQ(builder->mergedSenderName(row, view), QStringLiteral("Carried"));
  row.senderId = "901";
  EXPECT_EQ(builder->mergedSenderName(row, view), QStringLiteral("Tessavo User"));
  // Drops the builder's reference to the cache. The lookup must cope with that and fall back to
  // the carried name, so 200 is now "Robert".
  builder->services().titleCache.clear();
  row.senderId = "200";
  EXPECT_EQ(builder->mergedSenderName(row, view), QStringLiteral("Robert"));
  // A run of breaks, here "\r\n\n", becomes one space, and the Unicode line separator counts as a
  // break too.
  EXPECT_EQ(ItemBuilder::flattenLines(QStringLiteral("a\r\n\nb\u2028c")), QStringLiteral("a b c"));
}

}  // namespace
}  // namespace pellumo::desktop::testing
