// The channel record, the username and comment rules and the reply parsers, as tables.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <QJsonValue>

#include "desktop/channels/channel.h"
#include "desktop/channels/channel_creation.h"
#include "desktop/channels/channel_path.h"
#include "desktop/channels/comments_opener.h"
#include "desktop/channels/discussion_outcome.h"
#include "desktop/channels/post_comments.h"
#include "tests/desktop/channels/channels_test_support.h"

namespace pellumo::desktop {
namespace {

// Builds a string of n code points outside the Basic Multilingual Plane. Each takes two UTF-16
// units, so astral(64).size() is 128; a length rule that counted QString units would refuse it at
// half the real limit.
QString astral(int n) {
  QString s;
  for (int i = 0; i < n; ++i) s += QString::fromUcs4(U"\U0001F600", 1);
  return s;
}

TEST(ChannelRecord, ConversationIdsAndPaths) {
  const struct {
    const char* convId;
    const char* channelId;
  } cases[] = {{"c_123", "123"}, {"c_", ""}, {"C_123", ""}, {"g_5", ""}, {"c_abc", "abc"}, {"", ""}};
  // The prefix is matched by case, so "C_123" gives nothing, and the rest is not checked for
  // digits: "c_abc" gives "abc". An id of another kind and an empty one both come back as an empty
  // string.
  for (const auto& c : cases) {
    EXPECT_EQ(channelIdFromConvId(QString::fromLatin1(c.convId)), QString::fromLatin1(c.channelId)) << c.convId;
  }
  EXPECT_EQ(channelPath(QStringLiteral("12")), QStringLiteral("/v1/channels/12"));
  // An id is escaped to stay one path segment. A bare slash would add a segment, a bare question
  // mark would start the query, and plain dots would read as a step up the path.
  EXPECT_EQ(channelPath(QStringLiteral("a/b?x")), QStringLiteral("/v1/channels/a%2Fb%3Fx"));
  EXPECT_EQ(channelPath(QStringLiteral("..")), QStringLiteral("/v1/channels/%2E%2E"));
}

TEST(ChannelRecord, ParsesTheReplyTable) {
  bool ok = false;
  // The id comes as a number and conv_id is left out, so the record must turn 12 into "12" and
  // build "c_12" from it. The zeros are there because the fields treat them differently.
  Channel c = parseChannel(R"({"id":12,"name":"News","username":"news","intro":"hi","avatar_file_id":0,
      "owner_id":0,"type":1,"subscriber_count":7,"my_role":1,"status":3,"discussion_group_id":"0",
      "discussion_group_name":"Talk","discussion_joined":true,"settings":{"hide_member_list":true}})",
                           &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(c.id, QStringLiteral("12"));
  EXPECT_EQ(c.convId, QStringLiteral("c_12"));
  // Zero stands for no avatar and becomes an empty string, while the owner id next to it keeps its
  // "0". Code that tests for a missing owner cannot rely on isEmpty() alone.
  EXPECT_TRUE(c.avatarFileId.isEmpty());
  EXPECT_EQ(c.ownerId, QStringLiteral("0"));
  EXPECT_TRUE(c.isPrivate);
  EXPECT_EQ(c.subscriberCount, 7);
  EXPECT_EQ(c.myRole, 1);
  EXPECT_EQ(c.status, 3);
  // The string "0" clears the group id just as a numeric zero does for the avatar, yet the group's
  // name is still kept. The id, not the name, tells whether a group is linked.
  EXPECT_TRUE(c.discussionGroupId.isEmpty());
  EXPECT_EQ(c.discussionGroupName, QStringLiteral("Talk"));
  EXPECT_TRUE(c.discussionJoined);
  EXPECT_TRUE(c.setting(QStringLiteral("hide_member_list")));
  // A setting that the reply does not list reads as false.
  EXPECT_FALSE(c.setting(QStringLiteral("comments_enabled")));

  const struct {
    const char* json;
    bool isPrivate;
  } types[] = {{R"({"id":"1","type":0})", false}, {R"({"id":"1"})", false}, {R"({"id":"1","type":"private"})", false},
               {R"({"id":"1","type":1})", true}};
  // Of these values the number 1 alone makes a channel private. A missing type and the word
  // "private" both leave it public.
  for (const auto& t : types) EXPECT_EQ(parseChannel(t.json).isPrivate, t.isPrivate) << t.json;

  // The largest signed 64-bit value must survive as text. A conv_id in the reply wins over the one
  // built from the id, and a missing my_role reads as -1, which keeps it apart from the real role
  // 0.
  c = parseChannel(R"({"id":"9223372036854775807","conv_id":"c_x","avatar_file_id":"0"})", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(c.id, QStringLiteral("9223372036854775807"));
  EXPECT_EQ(c.convId, QStringLiteral("c_x"));
  EXPECT_TRUE(c.avatarFileId.isEmpty());
  EXPECT_EQ(c.myRole, -1);

  // This number lies above 2^53, so a trip through a double would round it to 1234567890123456768.
  // The call also shows that the ok pointer may be left out.
  c = parseChannel(R"({"id":1234567890123456789})");
  EXPECT_EQ(c.id, QStringLiteral("1234567890123456789"));

  for (const char* bad : {R"({"name":"x","conv_id":"c_1","my_role":2})", "[]", "not json", R"({"id":1.5})"}) {
    // Set to true before each call, so the check passes only if the parser itself writes false. A
    // missing id fails even where conv_id is present, and so does a fractional id.
    ok = true;
    (void)parseChannel(bad, &ok);
    EXPECT_FALSE(ok) << bad;
  }
}

TEST(ChannelRecord, FieldRulesCountCodePoints) {
  const struct {
    const char* field;
    QString value;
    const char* key;
  } cases[] = {
      {"name", QString(64, u'a'), ""},
      {"name", QString(65, u'a'), "channel.name_too_long"},
      {"name", QStringLiteral("   "), "channel.name_empty"},
      {"name", astral(64), ""},
      {"name", astral(65), "channel.name_too_long"},
      {"intro", QString(), ""},
      {"intro", QString(500, u'x') + QStringLiteral("  "), ""},
      {"intro", QString(501, u'x'), "channel.intro_too_long"},
      {"notice", QStringLiteral("x"), "error.1001"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validateChannelFields(QString::fromLatin1(c.field), c.value), QString::fromLatin1(c.key))
        << c.field << " " << c.value.size();
  }
  EXPECT_EQ(channelSettingKeys(),
            QStringList({"hide_member_count", "hide_member_list", "reactions_enabled", "comments_enabled"}));
  // Compares addresses: both calls must hand out the same list, so a reference to it stays good
  // and nothing is rebuilt per call.
  EXPECT_EQ(&channelSettingKeys(), &channelSettingKeys());
}

TEST(ChannelRecord, RolePredicates) {
  const struct {
    int role;
    bool manager;
    bool leave;
  } cases[] = {{-1, false, false}, {0, false, true}, {1, true, true}, {2, true, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(isChannelManagerRole(c.role), c.manager) << c.role;
    EXPECT_EQ(canUnsubscribeRole(c.role), c.leave) << c.role;
  }
}

TEST(ChannelRecord, OwnedGroupsKeepOwnActiveGroupsWithIds) {
  // Rows 1, 5 and 6 stay. Row 2 falls out by its role, row 3 by its status and the fourth for want
  // of an id. Rows 5 and 6 carry no status, which counts the same as 0.
  const QList<OwnedGroup> groups = parseOwnedGroups(R"({"groups":[
      {"id":1,"name":"One","my_role":2,"status":0},
      {"id":2,"name":"Admin","my_role":1,"status":0},
      {"id":3,"name":"Closed","my_role":2,"status":1},
      {"name":"NoId","my_role":2},
      {"id":"5","name":"Five","my_group_remark":"Mine","my_role":2},
      {"id":6,"name":"Six","my_group_remark":"","my_role":2}]})");
  // The user's own remark replaces the group's name, so "Five" shows as "Mine", but an empty
  // remark falls back to the name, as with "Six". The reply's order is kept.
  const QList<OwnedGroup> expected = {{"1", "One"}, {"5", "Mine"}, {"6", "Six"}};
  EXPECT_EQ(groups, expected);
  EXPECT_TRUE(parseOwnedGroups("garbage").isEmpty());
  // However many the user owns, the menu's first ones are read.
  QByteArray many = R"({"groups":[{"id":1,"name":"Admin","my_role":1,"status":0})";
  // Adds 99,998 owned groups behind one with role 1. The cap has to count groups that pass the
  // filter: were it applied to raw rows, the first row would use up a place and the size check
  // below would fail.
  for (int i = 2; i < 100000; ++i) many += R"(,{"id":)" + QByteArray::number(i) + R"(,"name":"G","my_role":2,"status":0})";
  many += "]}";
  const QList<OwnedGroup> owned = parseOwnedGroups(many);
  ASSERT_EQ(owned.size(), kMaxOwnedGroups);
  EXPECT_EQ(owned.first().id, QStringLiteral("2"));
}

TEST(ChannelCreationRules, UsernamesNormaliseAndFollowThePattern) {
  EXPECT_EQ(normalizeChannelUsername(QStringLiteral("  @My_Channel  ")), QStringLiteral("my_channel"));
  // A single leading @ is removed, so a doubled one leaves a name that the pattern in the table
  // below refuses.
  EXPECT_EQ(normalizeChannelUsername(QStringLiteral("@@abcde")), QStringLiteral("@abcde"));
  const struct {
    QString name;
    bool valid;
  } cases[] = {{QStringLiteral("abcd"), false},      {QStringLiteral("abcde"), true},
               {QString(32, u'a'), true},            {QString(33, u'a'), false},
               {QStringLiteral("1abcde"), false},    {QStringLiteral("_abcde"), false},
               {QStringLiteral("abc-de"), false},    {QStringLiteral("Abcde"), false},
               {QStringLiteral("@abcde"), false},    {QStringLiteral("abcde\n"), false},
               {QStringLiteral("a1_b2"), true}};
  for (const auto& c : cases) EXPECT_EQ(isValidChannelUsername(c.name), c.valid) << c.name.toStdString();
}

TEST(PostCommentRecords, NumbersIdsAndTextRules) {
  const struct {
    QJsonValue value;
    qint64 expected;
  } ints[] = {{QJsonValue(QStringLiteral("42")), 42}, {QJsonValue(QStringLiteral("x")), 0},
              {QJsonValue(qint64(9007199254740993)), 9007199254740993}, {QJsonValue(1.5), 0},
              {QJsonValue(true), 0}, {QJsonValue(), 0}};
  for (const auto& c : ints) EXPECT_EQ(jsonInt64(c.value), c.expected);

  EXPECT_FALSE(isValidCommentText(QStringLiteral("   ")));
  EXPECT_TRUE(isValidCommentText(QStringLiteral(" x ")));
  // The limit of 1000 applies after trimming, so 1003 characters ending in three spaces pass. It
  // counts code points too: the 2000 units of astral(1000) are accepted below.
  EXPECT_TRUE(isValidCommentText(QString(1000, u'x') + QStringLiteral("   ")));
  EXPECT_FALSE(isValidCommentText(QString(1001, u'x')));
  EXPECT_TRUE(isValidCommentText(astral(1000)));

  // Mixes numbers and strings because both forms are read. A reply target of 0, in either form,
  // means that the comment answers nobody and becomes an empty string.
  const PostComment c = parsePostComment(QJsonObject{{"id", 42},
                                                     {"user_id", "7"},
                                                     {"reply_to_comment_id", 0},
                                                     {"reply_to_user_id", "0"},
                                                     {"text", "hi"},
                                                     {"created_ms", "1700000000000"}});
  EXPECT_EQ(c.id, QStringLiteral("42"));
  EXPECT_EQ(c.userId, QStringLiteral("7"));
  EXPECT_TRUE(c.replyToCommentId.isEmpty());
  EXPECT_TRUE(c.replyToUserId.isEmpty());
  EXPECT_EQ(c.createdMs, 1700000000000);
  // An unreadable id becomes "0" here, not an empty string as the reply targets do.
  EXPECT_EQ(parsePostComment(QJsonObject{{"id", 1.5}}).id, QStringLiteral("0"));
}

// A page longer than asked for holds the comments asked for; the rest comes with the next page.
TEST(PostCommentRecords, APageHoldsTheCommentsAskedForAndSaysThereIsMore) {
  QByteArray comments;
  for (int i = 0; i < 20000; ++i) comments += (i ? "," : "") + QByteArray(R"({"id":")") + QByteArray::number(i + 1) + R"(","text":"c"})";
  // The reply claims that nothing follows, but the parser cuts the list at kCommentPage. It must
  // then report more by itself, or a reader paging on hasMore would never reach the comments cut
  // off.
  const auto page = parseCommentPage(R"({"comments":[)" + comments + R"(],"has_more":false})");
  ASSERT_TRUE(page.has_value());
  ASSERT_EQ(page->comments.size(), kCommentPage);
  EXPECT_EQ(page->comments.back().id, QString::number(kCommentPage));
  EXPECT_TRUE(page->hasMore);
}

TEST(PostCommentRecords, PagesAndCounts) {
  // The entry without an id and the bare 5 are skipped without failing the page, while a comment
  // lacking text is kept. A missing has_more reads as false.
  auto page = parseCommentPage(R"({"comments":[{"id":"1","text":"a"},{"text":"no id"},5,{"id":2}]})");
  ASSERT_TRUE(page.has_value());
  ASSERT_EQ(page->comments.size(), 2);
  EXPECT_EQ(page->comments.at(1).id, QStringLiteral("2"));
  EXPECT_FALSE(page->hasMore);
  page = parseCommentPage(R"({"comments":[],"has_more":true})");
  ASSERT_TRUE(page.has_value());
  EXPECT_TRUE(page->hasMore);
  // A reply without a comments array gives no value at all, which lets callers tell a broken
  // answer from an empty thread.
  EXPECT_FALSE(parseCommentPage(R"({"items":[]})").has_value());
  EXPECT_FALSE(parseCommentPage("[]").has_value());

  // Post 5 is read from strings. Post 7 comes twice and the later count, 2, wins. Post 8 was not
  // asked for, and 9 was asked for but not answered, so it is absent from the result and not
  // stored as 0.
  const QSet<quint64> asked{5, 7, 9};
  const auto counts = parseCommentCounts(
      R"({"counts":[{"seq":0,"count":1},{"seq":-3,"count":1},{"count":4},{"seq":"5","count":"6"},{"seq":7,"count":1},{"seq":7,"count":2},{"seq":8,"count":3}]})",
      asked);
  ASSERT_TRUE(counts.has_value());
  const CommentCounts expected{{5, 6}, {7, 2}};
  EXPECT_EQ(*counts, expected);
  EXPECT_FALSE(parseCommentCounts(R"({"seqs":[]})", asked).has_value());
  // An answer listing every post there is holds only those asked for.
  QByteArray many = R"({"counts":[)";
  for (int seq = 1; seq <= 100000; ++seq) many += (seq > 1 ? "," : "") + QByteArray(R"({"seq":)") + QByteArray::number(seq) + R"(,"count":1})";
  many += "]}";
  const auto read = parseCommentCounts(many, asked);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size(), 3);
}

TEST(DiscussionOutcome, OnlyJoinedOpensAndPendingWaits) {
  using Kind = DiscussionOutcome::Kind;
  const struct {
    int code;
    const char* status;
    const char* groupId;
    Kind kind;
    const char* convId;
    int failure;
  } cases[] = {
      {0, "joined", "5", Kind::Open, "g_5", 0},   {0, "pending", "5", Kind::Pending, "", 0},
      {0, "pending", "", Kind::Pending, "", 0},   {0, "", "5", Kind::Failed, "", 1003},
      {0, "approved", "5", Kind::Failed, "", 1003}, {0, "joined", "", Kind::Failed, "", 1003},
      {-1, "", "", Kind::Failed, "", -1},          {4003, "", "", Kind::Failed, "", 4003},
  };
  for (const auto& c : cases) {
    const DiscussionOutcome out = discussionOutcome(c.code, QString::fromLatin1(c.status), QString::fromLatin1(c.groupId));
    EXPECT_EQ(out.kind, c.kind) << c.code << c.status;
    EXPECT_EQ(out.convId, QString::fromLatin1(c.convId));
    EXPECT_EQ(out.code, c.failure);
  }
  const I18n& i18n = test::channelTexts();
  EXPECT_EQ(discussionOutcomeText(i18n, discussionOutcome(0, "pending", "")), QStringLiteral("Request sent, waiting for approval"));
  EXPECT_EQ(discussionOutcomeText(i18n, discussionOutcome(-1, "", "")), i18n.tr(QStringLiteral("common.network_error")));
  EXPECT_EQ(discussionOutcomeText(i18n, discussionOutcome(0, "", "5")), i18n.errorText(1003));
  // An outcome that opens the conversation has no message, so an empty text must not be taken for
  // an error.
  EXPECT_TRUE(discussionOutcomeText(i18n, discussionOutcome(0, "joined", "5")).isEmpty());
}

TEST(CommentReplyPush, ReadsChannelAndSeqByStringOrNumber) {
  const struct {
    const char* payload;
    bool found;
    const char* channelId;
    quint64 seq;
  } cases[] = {
      {R"({"channel_id":12,"seq":"17"})", true, "12", 17}, {R"({"channel_id":"12","seq":17})", true, "12", 17},
      {R"({"channel_id":"12","seq":0})", false, "", 0},    {R"({"channel_id":"12","seq":-4})", false, "", 0},
      {R"({"channel_id":"12","seq":"x"})", false, "", 0},  {R"({"seq":3})", false, "", 0},
      {"[]", false, "", 0},
  };
  for (const auto& c : cases) {
    const auto target = parseCommentReplyPush(c.payload);
    ASSERT_EQ(target.has_value(), c.found) << c.payload;
    // The assertion above has already matched target against the table, so this skips just the
    // rows that expect no target and keeps the dereferences below valid.
    if (!target) continue;
    EXPECT_EQ(target->channelId, QString::fromLatin1(c.channelId));
    EXPECT_EQ(target->seq, c.seq);
  }
}

}  // namespace
}  // namespace pellumo::desktop
