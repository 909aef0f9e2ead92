// Quote previews, quote lines of rows, reply bars and mention candidates.
#include <gtest/gtest.h>

#include "desktop/chat/items/item_row.h"
#include "desktop/host/text_bounds.h"
#include "tests/desktop/chat/items/items_fixture.h"

namespace pellumo::desktop::testing {
namespace {

using MessageQuotes = ItemsTest;

// Covers what a message looks like when another one refers to it. The builder makes a short
// preview from a stored message, the reply bar and quote reference use that message while a reply
// is written, and a finished reply shows the preview it carries, unless the original has been
// recalled. The last two tests turn to mentions, where a group's member list is filtered by what
// the user types and names are looked up only as they are read.
TEST_F(MessageQuotes, PreviewsAreCompactedToFiftyCodePoints) {
  // 49 letters and one Chinese character make exactly fifty. The emoji added next is one code
  // point but two QString units, so it is number fifty-one and must be dropped whole.
  const QString fifty = QString(49, QLatin1Char('a')) + QStringLiteral("\u4E2D");
  const QString fiftyOne = fifty + QStringLiteral("\U0001F600");
  // Whitespace runs become one space before the counting. 48 letters plus " xy" are 51, so the cut
  // leaves " x" and an ellipsis. 49 letters plus " x" are also 51, but the cut would end in a
  // space, which is dropped before the ellipsis. 48 letters plus " x" are just fifty and stay. A
  // no-break space and a control character are left alone.
  const struct {
    QString text;
    QString preview;
  } cases[] = {
      {fifty, fifty},
      {fiftyOne, fifty + QStringLiteral("\u2026")},
      {QStringLiteral("   first\n\n second\t"), QStringLiteral("first second")},
      {QString(48, QLatin1Char('w')) + QStringLiteral(" xy"), QString(48, QLatin1Char('w')) + QStringLiteral(" x\u2026")},
      {QString(49, QLatin1Char('w')) + QStringLiteral(" x"), QString(49, QLatin1Char('w')) + QStringLiteral("\u2026")},
      {QString(48, QLatin1Char('w')) + QStringLiteral(" x"), QString(48, QLatin1Char('w')) + QStringLiteral(" x")},
      {QStringLiteral("a\u00A0b\x01"), QStringLiteral("a\u00A0b\x01")},
  };
  uint64_t seq = 1;
  for (const auto& c : cases) {
    // Each case gets its own sequence number, so that no message takes the place of another; the
    // ones below start at 20.
    const StoredMessage message = text(kSingle, seq++, "200", c.text.toStdString());
    EXPECT_EQ(builder->quotePreview(message), c.preview) << c.text.toStdString();
  }
  v1::Message file = wire(v1::MSG_FILE);
  file.mutable_media()->set_file_id("f");
  // A file keeps its name after the label. For the image and the note below the label stands
  // alone, although text was stored with them.
  EXPECT_EQ(builder->quotePreview(stored(kSingle, 20, "200", file, "report.pdf")), QStringLiteral("[File] report.pdf"));
  v1::Message image = wire(v1::MSG_IMAGE);
  image.mutable_media()->set_file_id("f");
  EXPECT_EQ(builder->quotePreview(stored(kSingle, 21, "200", image, "a.png")), QStringLiteral("[Image]"));
  v1::Message note = wire(v1::MSG_NOTE);
  note.mutable_note()->set_share_id("s");
  EXPECT_EQ(builder->quotePreview(stored(kSingle, 22, "200", note, "Plan")), QStringLiteral("[Note]"));
}

TEST_F(MessageQuotes, ReplyBarAndQuoteRefNameTheSender) {
  const StoredMessage mine = text(kGroup, 1, "100", "my words");
  const StoredMessage theirs = text(kGroup, 2, "300", "their words");
  // The own id is shown as "Me", not under a name from the member list.
  EXPECT_EQ(builder->replyBarText(mine), QStringLiteral("Replying to Me: my words"));
  EXPECT_EQ(builder->replyBarText(theirs), QStringLiteral("Replying to Danny: their words"));
  const QuoteRef ref = builder->quoteRefOf(theirs);
  EXPECT_EQ(ref.seq, 2u);
  EXPECT_EQ(ref.senderId, "300");
  EXPECT_EQ(ref.preview, "their words");

  v1::Message draft = wire(v1::MSG_TEXT);
  draft.mutable_text()->set_text("unsent");
  const StoredMessage unsent = pending(kGroup, "c-1", draft, "unsent");
  // A pending message has no sequence number for a quote to point to, so the bar is empty and the
  // reference has seq 0.
  EXPECT_TRUE(builder->replyBarText(unsent).isEmpty());
  EXPECT_EQ(builder->quoteRefOf(unsent).seq, 0u);
  ASSERT_TRUE(store.recall(kGroup, 2, "300"));
  // Read again from the store, since the copy made earlier still has its text.
  EXPECT_TRUE(builder->replyBarText(*store.message(kGroup, 2)).isEmpty());
}

TEST_F(MessageQuotes, RowsShowTheCarriedPreviewOrTheRecallNote) {
  // Stores a reply from 300. The quoted number is written as given, whether or not such a message
  // exists.
  const auto reply = [this](uint64_t seq, uint64_t quoted, const char* sender, const char* preview) {
    v1::Message message = wire(v1::MSG_TEXT);
    message.mutable_text()->set_text("reply");
    message.mutable_quote()->set_seq(quoted);
    message.mutable_quote()->set_sender_id(sender);
    message.mutable_quote()->set_preview(preview);
    return stored(kGroup, seq, "300", message, "reply");
  };
  text(kGroup, 1, "200", "original");  // 200 is remarked "Bobby", which wins over the group nickname
  const StoredMessage quoting = reply(2, 1, "200", "carried");
  MessageItem row = item(quoting);
  EXPECT_EQ(row.quoteSeq, 1u);
  EXPECT_EQ(row.quoteText, QStringLiteral("Bobby: carried"));

  // Message 77 isn't in the store. The line needs only what the reply carries, so it is shown all
  // the same.
  EXPECT_EQ(item(reply(3, 77, "100", "never stored")).quoteText, QStringLiteral("Me: never stored"));
  // The preview is the sender's: a quote line takes a bounded prefix of it.
  const std::string megabyte(1 << 20, 'q');
  const QString bounded = item(reply(5, 1, "200", megabyte.c_str())).quoteText;
  // The limit covers the whole line, with the seven characters of "Bobby: " included.
  EXPECT_EQ(bounded.size(), kLineTextLimit);
  EXPECT_TRUE(bounded.startsWith(QStringLiteral("Bobby: qqq")));

  ASSERT_TRUE(store.recall(kGroup, 1, "200"));
  // The reply row is the same as before. That its original was recalled is found out when the item
  // is built, and the quoted number stays.
  row = item(quoting);
  EXPECT_EQ(row.quoteSeq, 1u);
  EXPECT_EQ(row.quoteText, QStringLiteral("The quoted message was recalled"));

  ASSERT_TRUE(store.recall(kGroup, 2, "300"));
  const MessageItem recalledReply = item(*store.message(kGroup, 2));
  // A reply that was itself recalled loses its quote altogether.
  EXPECT_EQ(recalledReply.quoteSeq, 0u);
  EXPECT_TRUE(recalledReply.quoteText.isEmpty());
  EXPECT_TRUE(item(text(kGroup, 4, "300", "plain")).quoteText.isEmpty());
}

// Every candidate of a source, each member named.
QList<MentionMember> allOf(const MentionSource& source) {
  // The leading entries come first, which the check for "Everyone" relies on.
  QList<MentionMember> members = source.leading;
  for (qsizetype i = 0; i < source.members.size(); ++i) members.append({source.members.id(i), source.members.name(i)});
  return members;
}

TEST_F(MessageQuotes, MentionCandidatesComeFromTheGroupsMemberList) {
  const QList<MentionMember> members = allOf(builder->mentionCandidates(QStringLiteral("g_1")));
  ASSERT_FALSE(members.isEmpty());
  EXPECT_EQ(members.first(), (MentionMember{QStringLiteral("all"), QStringLiteral("Everyone")}));
  // Nobody mentions themselves, so the signed-in user is left out.
  for (const MentionMember& member : members) EXPECT_NE(member.id, kSelf);
  EXPECT_TRUE(members.contains(MentionMember{QStringLiteral("300"), QStringLiteral("Danny")}));
  // A single chat and a channel offer no candidates, not even "Everyone".
  EXPECT_TRUE(allOf(builder->mentionCandidates(QString::fromStdString(kSingle))).isEmpty());
  EXPECT_TRUE(allOf(builder->mentionCandidates(QStringLiteral("c_7"))).isEmpty());
  builder->services().titleCache.clear();
  // Without the cache the group's list is empty too, again with no leading entry.
  EXPECT_TRUE(allOf(builder->mentionCandidates(QStringLiteral("g_1"))).isEmpty());
}

// A group of 100,000 members: the mention list holds their ids and names only the members it reads,
// whatever the query.
TEST_F(MessageQuotes, MentionCandidatesNameOnlyTheMembersTheListReads) {
  constexpr int kMembers = 100000;
  // The signed-in user comes first, then "Member 1" to "Member 99999" with ids from 1001, which
  // makes 100,000 in all.
  QByteArray json = R"({"members":[{"user_id":"100","role":2,"nickname":"Me"})";
  for (int i = 1; i < kMembers; ++i) {
    json += R"(,{"user_id":")" + QByteArray::number(1000 + i) + R"(","group_nickname":"Member )" + QByteArray::number(i) + R"("})";
  }
  json += "]}";
  // The answer has to be in place before the cache asks for the members.
  peer.route("GET", "/v1/groups/2/members", ok(json));
  cache->ensureGroupMembers(QStringLiteral("g_2"));
  // The list arrives asynchronously, so the test waits until all ids are held.
  ASSERT_TRUE(TestPeer::waitFor([this] { return cache->cachedMemberIds(QStringLiteral("g_2")).size() == kMembers; },
                                15000));
  struct Case {
    QString query;
    qsizetype shown;
    qsizetype namedAtMost;  // the members read to find what is shown
  };
  // With no query "Everyone" takes one place, so one name fewer than the limit is read. "member 1"
  // ignores case and finds Member 1 and 10 to 19 among the first nineteen. "ember 4000" matches
  // inside the name: Member 4000, then 40000 to 40009, all within the first 50,000, so the search
  // may stop before the end of the list.
  for (const Case& c : {Case{QString(), kMentionCandidateLimit, kMentionCandidateLimit - 1},
                        Case{QStringLiteral("member 1"), kMentionCandidateLimit, 20},
                        Case{QStringLiteral("ember 4000"), kMentionCandidateLimit, 50000}}) {
    // A new source for each query, so the count of names starts at zero.
    const MentionSource source = builder->mentionCandidates(QStringLiteral("g_2"));
    // One less than the group, because the own id is left out.
    EXPECT_EQ(source.members.size(), kMembers - 1);
    EXPECT_EQ(source.members.namesAsked(), 0) << c.query.toStdString();
    const QList<MentionMember> shown = filterMentionCandidates(source, c.query);
    EXPECT_EQ(shown.size(), std::min<qsizetype>(c.shown, kMentionCandidateLimit)) << c.query.toStdString();
    EXPECT_LE(source.members.namesAsked(), c.namedAtMost) << c.query.toStdString();
    // Asked again for the same query: the names are held.
    const qsizetype asked = source.members.namesAsked();
    // Filtering again must give the same list without raising the count.
    EXPECT_EQ(filterMentionCandidates(source, c.query), shown);
    EXPECT_EQ(source.members.namesAsked(), asked);
  }
}

}  // namespace
}  // namespace pellumo::desktop::testing
