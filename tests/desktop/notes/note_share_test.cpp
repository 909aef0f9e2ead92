/*
 * Checks how note shares are loaded, created, saved and turned into local note content, with a
 * test peer answering the requests. The NoteShareTest cases first route a method and path to a
 * prepared reply, then make the call and wait until its callback has set a result. A code sent by
 * the server reaches the callback unchanged, while 1001, 1003 and -1 stand for an empty id,
 * unusable data and a dropped connection. The NoteShares cases need no peer and pass JSON or a
 * filled NoteShare straight to the parsing and text functions.
 */
#include "desktop/notes/note_share.h"

#include <gtest/gtest.h>

#include "tests/desktop/notes/notes_test_support.h"
#include "tests/support/peer_replies.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerResponse;
using testing::TestPeer;

// Wraps the members in {"share": ...}, the level under which parseNoteShare looks for them, so a
// test only lists the fields it cares about.
QByteArray shareData(const QJsonObject& share) {
  return QJsonDocument(QJsonObject{{"share", share}}).toJson(QJsonDocument::Compact);
}

class NoteShareTest : public NotesTest {
 protected:
  struct Loaded {
    bool called = false;
    int code = 0;
    NoteShare share;
  };
  // Turns the asynchronous call into a blocking one by waiting up to 3 s for the callback. A
  // timeout leaves code at 0, the same as success, so a caller that expects 0 has to check called
  // as well.
  Loaded load(const QString& shareId, QObject* context) {
    Loaded loaded;
    loadNoteShare(*api, shareId, context, [&loaded](int code, const NoteShare& share) {
      loaded = {true, code, share};
    });
    TestPeer::waitFor([&] { return loaded.called; }, 3000);
    return loaded;
  }
};

// An envelope code of 0 is not enough for success: the data must hold a share whose id equals the
// requested one, letter case included. Asking for "abc" and getting "ABC" therefore gives 1003,
// just as an array or null does.
TEST_F(NoteShareTest, LoadReplies) {
  QObject context;
  struct Case {
    const char* name;
    PeerResponse response;
    int code;
  } cases[] = {
      {"other letter case", PeerResponse::envelope(0, shareData({{"share_id", "ABC"}})), 1003},
      {"data an array", PeerResponse::envelope(0, "[]"), 1003},
      {"data null", PeerResponse::envelope(0, "null"), 1003},
      {"server code", PeerResponse::envelope(4004), 4004},
      {"network", testing::dropped(), -1},
      {"complete", PeerResponse::envelope(0, shareData({{"share_id", "abc"}, {"title", "T"}})), 0},
  };
  for (const Case& c : cases) {
    peer.route("GET", "/v1/note-shares/abc", c.response);
    const Loaded loaded = load("abc", &context);
    EXPECT_TRUE(loaded.called) << c.name;
    EXPECT_EQ(loaded.code, c.code) << c.name;
    // A failed load hands over a share with an empty title, so nothing from a refused reply leaks
    // through.
    EXPECT_EQ(loaded.share.title, c.code == 0 ? "T" : "") << c.name;
  }
}

TEST_F(NoteShareTest, EmptyIdsAreRefusedWithoutARequest) {
  QObject context;
  EXPECT_EQ(load("", &context).code, 1001);
  // Zero means "not answered yet" here. That works because both refusals are nonzero, and the wait
  // below ends only when both codes have changed.
  int createCode = 0;
  createNoteShare(*api, "", &context, [&](int code, const NoteRef&) { createCode = code; });
  int saveCode = 0;
  saveNoteShare(*api, "", "client", &context, [&](int code) { saveCode = code; });
  EXPECT_EQ(createCode, 0);  // answered from the event loop, like a reply
  ASSERT_TRUE(TestPeer::waitFor([&] { return createCode && saveCode; }, 3000));
  EXPECT_EQ(createCode, 1001);
  EXPECT_EQ(saveCode, 1001);
  EXPECT_TRUE(peer.requests().isEmpty());
}

TEST_F(NoteShareTest, CreateAndSaveRequests) {
  QObject context;
  // The slash in the note id "a/b" must travel as %2F, or it would split the id into two path
  // segments and miss this route. The counts -3 and 2.5 are not valid unsigned whole numbers and
  // are both read as 0 below.
  peer.route("POST", "/v1/notes/a%2Fb/share",
             PeerResponse::envelope(0, shareData({{"share_id", "s1"}, {"attachment_count", -3}, {"task_count", 2.5}})));
  // The start value must differ from 0 (success) and -1 (network), so that the wait can tell an
  // answer from none.
  int code = -5;
  NoteRef ref;
  createNoteShare(*api, "a/b", &context, [&](int c, const NoteRef& r) {
    code = c;
    ref = r;
  });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != -5; }, 3000));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ref.shareId, "s1");
  EXPECT_EQ(ref.title, "");
  EXPECT_EQ(ref.attachmentCount, 0u);
  EXPECT_EQ(ref.taskCount, 0u);

  // Saving looks only at the envelope code: the array "[1]" is accepted here, though a load would
  // answer it with 1003.
  peer.route("POST", "/v1/note-shares/s1/save", PeerResponse::envelope(0, "[1]"));
  int saved = -5;
  saveNoteShare(*api, "s1", "client-1", &context, [&](int c) { saved = c; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return saved != -5; }, 3000));
  EXPECT_EQ(saved, 0);
  EXPECT_EQ(peer.requestsTo("/v1/note-shares/s1/save").constLast().body, R"({"client_id":"client-1"})");

  // A reply after the context is gone calls nothing.
  peer.route("GET", "/v1/note-shares/late", testing::delayed(PeerResponse::envelope(0, shareData({{"share_id", "late"}})), 200));
  bool called = false;
  {
    QObject shortLived;
    loadNoteShare(*api, "late", &shortLived, [&](int, const NoteShare&) { called = true; });
  }
  // The condition is never true, so this runs the event loop for the full 400 ms, well past the
  // 200 ms delay of the reply.
  TestPeer::waitFor([] { return false; }, 400);
  EXPECT_FALSE(called);
}

TEST(NoteShares, ParseFields) {
  // Numbers are read leniently: the string "123" gives 123 and 55.9 is cut to 55. A task entry
  // that is no object keeps its place as an empty task, and a done of 1 is not the boolean true.
  // Attachments count by array length whatever they hold, while an object in place of the
  // locations array counts 0.
  const std::optional<NoteShare> share = parseNoteShare(shareData(
      {{"share_id", "s"},
       {"note_updated_ms", "123"},
       {"shared_ms", 55.9},
       {"tasks", QJsonArray{QJsonObject{{"text", "a"}, {"done", true}}, 5, QJsonObject{{"done", 1}}}},
       {"attachments", QJsonArray{1, 2}},
       {"locations", QJsonObject{}}}));
  ASSERT_TRUE(share);
  EXPECT_EQ(share->bodyFormat, "plain");
  EXPECT_EQ(share->noteUpdatedMs, 123);
  EXPECT_EQ(share->sharedMs, 55);
  ASSERT_EQ(share->tasks.size(), 3);
  EXPECT_EQ(share->tasks[0], (NoteTask{"a", true}));
  EXPECT_EQ(share->tasks[1], (NoteTask{"", false}));
  EXPECT_EQ(share->tasks[2], (NoteTask{"", false}));
  EXPECT_EQ(share->attachmentCount, 2);
  EXPECT_EQ(share->locationCount, 0);
  EXPECT_EQ(parseNoteShare(shareData({{"share_id", "s"}, {"shared_ms", true}}))->sharedMs, 0);
  EXPECT_FALSE(parseNoteShare(shareData({{"title", "no id"}})));
}

// Only the exact format name "simple" triggers the conversion. It drops "## " at the very start of
// a line and pairs of double stars, and turns escaped marks into plain ones. In "***x***" one pair
// goes and a single star stays on each side.
TEST(NoteShares, SimpleBodyText) {
  struct Case {
    const char* name;
    QString format;
    QString body;
    QString expected;
  } cases[] = {
      {"heading and bold", "simple", "## Plan\nBuy **milk** now", "Plan\nBuy milk now"},
      {"escaped stars", "simple", "Price \\*5\\* off", "Price *5* off"},
      {"escaped hash", "simple", "\\# not a heading", "# not a heading"},
      {"triple stars", "simple", "**bold** and ***x***", "bold and *x*"},
      {"only line starts", "simple", "a\n## b\n ## c", "a\nb\n ## c"},
      {"other heading marks", "simple", "##x\n# y\n### z", "##x\n# y\n### z"},
      {"placeholder character", "simple", QStringLiteral("a\u0001b"), "a*b"},
      {"capital Simple is plain", "Simple", "## **x**", "## **x**"},
      {"plain", "plain", "## **x**", "## **x**"},
  };
  for (const Case& c : cases) {
    NoteShare share;
    share.bodyFormat = c.format;
    share.body = c.body;
    EXPECT_EQ(shareBodyText(share), c.expected) << c.name;
  }
}

TEST(NoteShares, ContentOfASavedShare) {
  NoteShare share;
  // A blank title is replaced by the first line of the body, cut to 50 characters. An empty first
  // line gives an empty title; the search does not go on to "Second".
  share.title = "   ";
  share.body = "First line of the note\nSecond";
  EXPECT_EQ(noteContentFromShare(share).title, "First line of the note");
  share.body = "\nSecond";
  EXPECT_EQ(noteContentFromShare(share).title, "");
  share.body = QString(60, QLatin1Char('x'));
  EXPECT_EQ(noteContentFromShare(share).title, QString(50, QLatin1Char('x')));
  share.title = " Kept ";
  share.tasks = {{"t", true}};
  const NoteContent content = noteContentFromShare(share);
  EXPECT_EQ(content.title, "Kept");
  EXPECT_EQ(content.tasks.size(), 1);
  EXPECT_TRUE(content.tags.isEmpty());
}

}  // namespace
}  // namespace pellumo::desktop::test
