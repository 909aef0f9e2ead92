// The moment records' JSON forms, draft checks, id order and album pictures.
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include "desktop/moments/moment_records.h"

namespace pellumo::desktop {
namespace {

// Hands literal JSON and hand-built records to the moment parsers, the draft check, the id
// comparison and the album helper, and compares what comes back with values worked out beforehand.
// An empty optional means the whole answer was refused, while a bad entry inside a good answer is
// dropped or falls back to a default, so the tests assert the optional before reading through it.
// The limits are tried from both sides, at the last accepted size and just past it. This helper
// wraps a C string for the page parser and passes the flag pointer on, null when a test has no use
// for it.
std::optional<QList<Moment>> page(const char* json, bool* more = nullptr) { return parseMomentPage(QByteArray(json), more); }

// Three of the eight entries survive. The fraction 42.5 turns into the id "0", which is not empty,
// so that moment stays; a missing, null, empty or boolean id drops the moment, and so does an
// entry that is no object.
TEST(MomentRecords, IdsComeAsTextOrWholeNumbersAndEmptyIdsDropTheMoment) {
  // Starts as true so that the false at the end proves the parser wrote it: a page without
  // has_more counts as the last one.
  bool more = true;
  const auto moments = page(R"({"moments":[{"id":42},{"id":42.5},{"user_id":"1"},{"id":null},{"id":""},{"id":true},
      {"id":"a b/c","user_id":7},5]})", &more);
  ASSERT_TRUE(moments);
  ASSERT_EQ(moments->size(), 3);
  EXPECT_EQ(moments->at(0).id, QStringLiteral("42"));
  EXPECT_EQ(moments->at(1).id, QStringLiteral("0"));
  EXPECT_EQ(moments->at(2).id, QStringLiteral("a b/c"));
  EXPECT_EQ(moments->at(2).userId, QStringLiteral("7"));
  EXPECT_FALSE(more);
}

// Numbers may come as text, but only whole: "12ab" gives 0, not 12. Lists differ in what they
// keep: a null in the audience stays as an empty text and an empty media object stays as a default
// record, while a like without a user and a comment without an id are dropped.
TEST(MomentRecords, NumbersAndListsFollowTheCoercions) {
  const auto moments = page(R"({"has_more":true,"moments":[{"id":"1","created_ms":"1700000000123","visibility":"2",
      "audience":["5",null,6],"media":[{},{"file_id":9,"kind":"image","mime":"image/png","size":"12","duration_ms":3.9}],
      "likes":[{},{"user_id":"8"},{"user_id":0}],
      "comments":[{"text":"no id"},{"id":"c1","user_id":"2","reply_to_user_id":"0","text":"hi"},
                  {"id":"c2","reply_to_user_id":0},{"id":"c3","reply_to_user_id":"4"}]},
      {"id":"2","created_ms":"12ab"}]})");
  ASSERT_TRUE(moments);
  ASSERT_EQ(moments->size(), 2);
  const Moment& m = moments->at(0);
  EXPECT_EQ(m.createdMs, 1700000000123);
  EXPECT_EQ(m.visibility, 2);
  EXPECT_EQ(m.audience, (QStringList{"5", "", "6"}));
  ASSERT_EQ(m.media.size(), 2);
  EXPECT_EQ(m.media[0], MomentMedia());
  EXPECT_EQ(m.media[1].fileId, QStringLiteral("9"));
  EXPECT_EQ(m.media[1].size, 12);
  EXPECT_EQ(m.media[1].durationMs, 3);
  // The user id 0 is kept here because the field is present; only the like without one is gone.
  EXPECT_EQ(m.likes, (QStringList{"8", "0"}));
  ASSERT_EQ(m.comments.size(), 3);
  // A reply to user 0 means no reply, whether the 0 comes as text or as a number.
  EXPECT_TRUE(m.comments[0].replyToUserId.isEmpty());
  EXPECT_TRUE(m.comments[1].replyToUserId.isEmpty());
  EXPECT_EQ(m.comments[2].replyToUserId, QStringLiteral("4"));
  EXPECT_EQ(moments->at(1).createdMs, 0);
}

TEST(MomentRecords, TextsPastTheLongestTheServiceTakesAreClippedWholeOnesKept) {
  // Each text is laid out in the feed: no text the service sends costs more than the longest real one.
  const QString emoji = QStringLiteral("\U0001F600");
  struct Case {
    const char* name;
    QString text;
    bool clipped;
  };
  // QString counts UTF-16 units and one of these emoji takes two, so 50,000 emoji are 100,000
  // units. The last row sits exactly on the comment limit and must come through whole everywhere.
  const Case cases[] = {
      {"1 MB", QString(1024 * 1024, u'a'), true},
      {"50,000 emoji", emoji.repeated(50000), true},
      {"10,000 lines", QStringLiteral("a\n").repeated(10000), true},
      {"the longest comment", emoji.repeated(kMaxCommentPoints), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QJsonObject comment{{"id", "c1"}, {"text", c.text}};
    QJsonObject moment{{"id", "m1"}, {"text", c.text}, {"comments", QJsonArray{comment}}};
    const QByteArray feed = QJsonDocument(QJsonObject{{"moments", QJsonArray{moment}}}).toJson();
    const auto moments = parseMomentPage(feed);
    ASSERT_TRUE(moments);
    ASSERT_EQ(moments->size(), 1);
    const Moment& m = moments->at(0);
    // The limit is in code points, so the bound in units is twice that.
    EXPECT_LE(m.text.size(), 2 * kMaxMomentTextPoints);
    // Clipping only cuts the tail: what is left is a plain beginning of the text, with no mark
    // added.
    EXPECT_TRUE(c.text.startsWith(m.text));
    EXPECT_EQ(m.text.size() < c.text.size(), c.clipped && c.text.size() > 2 * kMaxMomentTextPoints);
    ASSERT_EQ(m.comments.size(), 1);
    EXPECT_LE(m.comments[0].text.size(), 2 * kMaxCommentPoints);
    EXPECT_TRUE(c.text.startsWith(m.comments[0].text));
    EXPECT_EQ(m.comments[0].text.size() < c.text.size(), c.clipped);

    // A notice's text is held to the comment limit, not to the longer one for moments.
    QJsonObject notice{{"moment_id", "m1"}, {"text", c.text}};
    const auto notices = parseMomentNotices(QJsonDocument(QJsonObject{{"notices", QJsonArray{notice}}}).toJson());
    ASSERT_TRUE(notices);
    ASSERT_EQ(notices->size(), 1);
    EXPECT_LE(notices->at(0).text.size(), 2 * kMaxCommentPoints);
    EXPECT_EQ(notices->at(0).text.size() < c.text.size(), c.clipped);
  }
}

// A moment shows at most nine pictures: a record holds no more, whatever the service sends.
TEST(MomentRecords, AMomentHoldsAtMostTheNinePicturesItShows) {
  for (const int count : {0, 9, 10, 1000}) {
    SCOPED_TRACE(count);
    QJsonArray media;
    for (int i = 0; i < count; ++i) media.append(QJsonObject{{"file_id", QStringLiteral("f%1").arg(i)}, {"kind", "image"}});
    const std::optional<Moment> moment = parseMoment(QJsonObject{{"id", "m1"}, {"media", media}});
    ASSERT_TRUE(moment);
    ASSERT_EQ(moment->media.size(), std::min(count, kMaxMomentMedia));
    if (count > 0) {
      // The first pictures are the ones kept: with 10 or 1000 sent, the last one held is f8.
      EXPECT_EQ(moment->media.last().fileId, QStringLiteral("f%1").arg(moment->media.size() - 1));
    }
  }
}

// A missing or non-array list refuses the page, but an empty array is a good page with nothing in
// it. The flag keeps its true through three refusals and turns false only with the last call.
TEST(MomentRecords, PagesWithoutAnArrayAreRejected) {
  bool more = true;
  EXPECT_FALSE(page(R"({"moments":{}})", &more));
  EXPECT_FALSE(page(R"({"has_more":false})", &more));
  EXPECT_FALSE(page("not json", &more));
  EXPECT_TRUE(more) << "the flag is written only for a page";
  const auto empty = page(R"({"moments":[]})", &more);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->isEmpty());
  EXPECT_FALSE(more);
}

// The first notice has no moment id and is dropped. In the second, is_reply is the number 1, which
// does not count as true; only a JSON true does.
TEST(MomentRecords, NoticesNeedAMomentId) {
  const auto notices = parseMomentNotices(R"({"notices":[{"type":"like","from_user_id":3},
      {"type":"comment","moment_id":5,"from_user_id":"3","text":"t","is_reply":1,"created_ms":10},
      {"moment_id":"6","is_reply":true}]})");
  ASSERT_TRUE(notices);
  ASSERT_EQ(notices->size(), 2);
  EXPECT_EQ(notices->at(0).momentId, QStringLiteral("5"));
  EXPECT_FALSE(notices->at(0).isReply);
  EXPECT_EQ(notices->at(0).createdMs, 10);
  EXPECT_TRUE(notices->at(1).isReply);
  EXPECT_FALSE(parseMomentNotices(R"({"notices":"x"})"));
}

TEST(MomentRecords, DraftValidation) {
  // One code point but two UTF-16 units: 2000 of them are 4000 units and still pass, so the draft
  // limit counts points.
  const QString point = QString::fromUcs4(U"\U0001F600");
  struct Case {
    const char* name;
    MomentDraft draft;
    int code;
  };
  const QStringList nine{"1", "2", "3", "4", "5", "6", "7", "8", "9"};
  // Long enough to cut 500 and 501 people from, the two sides of the audience limit.
  QStringList many;
  for (int i = 0; i < 600; ++i) many.append(QString::number(i));
  // The values are text, file ids, video flag, visibility and audience. Blanks count towards the
  // length, so 1998 letters and two blanks just fit while one blank and 2000 letters do not, yet
  // blanks alone are no text. The audience is checked for visibility 2 and 3; with 0 even 600
  // people pass.
  const QList<Case> cases = {
      {"blanks only", {QStringLiteral("   "), {}, false, 0, {}}, 1001},
      {"blanks with a file", {QStringLiteral("   "), {"1"}, false, 0, {}}, 0},
      {"2000 points", {QString(1998, QLatin1Char('a')) + QStringLiteral("  "), {}, false, 0, {}}, 0},
      {"2001 points", {QStringLiteral(" ") + QString(2000, QLatin1Char('a')), {}, false, 0, {}}, 1001},
      {"2000 emoji", {point.repeated(2000), {}, false, 0, {}}, 0},
      {"video without a file", {QStringLiteral("x"), {}, true, 0, {}}, 1001},
      {"video with two files", {QStringLiteral("x"), {"1", "2"}, true, 0, {}}, 1001},
      {"nine images", {QString(), nine, false, 0, {}}, 0},
      {"ten images", {QString(), nine + QStringList{"10"}, false, 0, {}}, 1001},
      {"visibility 4", {QStringLiteral("x"), {}, false, 4, {}}, 1001},
      {"visibility -1", {QStringLiteral("x"), {}, false, -1, {}}, 1001},
      {"share with nobody", {QStringLiteral("x"), {}, false, 2, {}}, 1001},
      {"share with 501", {QStringLiteral("x"), {}, false, 3, many.mid(0, 501)}, 1001},
      {"share with 500", {QStringLiteral("x"), {}, false, 2, many.mid(0, 500)}, 0},
      {"friends with 600 listed", {QStringLiteral("x"), {}, false, 0, many}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.draft.validate(), c.code) << c.name;
}

TEST(MomentRecords, IdOrder) {
  struct Case {
    const char* id;
    const char* reference;
    bool newer;
  };
  // Numeric ids compare by value, so "10" is newer than "9" although it sorts before it as text.
  // For "a" and "b" being different is enough, and an empty reference is older than anything, even
  // an empty id.
  const Case cases[] = {{"10", "9", true}, {"9", "10", false}, {"5", "5", false}, {"a", "b", true},
                        {"a", "a", false}, {"1", "", true}, {"", "", true}};
  for (const Case& c : cases)
    EXPECT_EQ(momentIdNewer(QString::fromLatin1(c.id), QString::fromLatin1(c.reference)), c.newer) << c.id << " " << c.reference;
}

TEST(MomentRecords, AlbumPreviewTakesDistinctPicturesInOrder) {
  auto image = [](const char* id) { return MomentMedia{QString::fromLatin1(id), QStringLiteral("image"), {}, 0, 0}; };
  Moment first;
  // Gives only A and B: the second A is a repeat, the video is no picture, "Image" fails because
  // the kind is matched with its case, and an empty id is skipped.
  first.media = {image("A"), image("A"), image("B"), MomentMedia{QStringLiteral("V"), QStringLiteral("video"), {}, 0, 0},
                 MomentMedia{QStringLiteral("X"), QStringLiteral("Image"), {}, 0, 0}, image("")};
  Moment second;
  second.media = {image("C"), image("D"), image("E")};
  // The limit runs across moments: A and B from the first leave room for C and D, and E is left
  // out.
  EXPECT_EQ(albumPreviewImages({first, second}, 4), (QStringList{"A", "B", "C", "D"}));
  EXPECT_TRUE(albumPreviewImages({first, second}, 0).isEmpty());
}

TEST(MomentRecords, DraftKeyKeepsTheTextAsWritten) {
  MomentDraft a{QStringLiteral("hi"), {"1", "2"}, false, 2, {"7"}};
  MomentDraft b = a;
  b.text = QStringLiteral(" hi");
  // Text, files, visibility and audience are joined by bars, with the text untrimmed, so a leading
  // blank makes another key.
  EXPECT_EQ(a.key(), QStringLiteral("hi|1,2|2|7"));
  EXPECT_NE(a.key(), b.key());
  b = a;
  // The video flag is not part of the key.
  b.video = true;
  EXPECT_EQ(a.key(), b.key());
}

}  // namespace
}  // namespace pellumo::desktop
