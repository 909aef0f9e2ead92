// Friend edits and the block list against the local test peer, and the remark and tag rules.
#include "desktop/contacts/friend_edits.h"

#include <QTest>

#include "tests/desktop/contacts/contacts_test_support.h"

namespace pellumo::desktop {
namespace {

using namespace contacts_test;

// Checks which HTTP request each friend edit sends, which input is refused before sending, and how
// answers come back through the callback. The fixture's peer accepts everything by default, and a
// test routes a path when it needs another answer. Callbacks write into locals that start at 99, a
// value no case expects, so a change means that the answer arrived. The text rules at the end need
// no peer and call the splitting and limit functions directly.
QString repeated(const QString& piece, int times) {
  QString out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// One code point but two UTF-16 units, so it shows whether a limit counts code points or QString
// characters.
const QString kEmoji = QStringLiteral("😀");

class FriendEditsTest : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    // The fallback answer for paths without a route of their own. Routes set with peer.route()
    // take precedence.
    peer.setHandler([](const PeerRequest&) { return ok(); });
  }

  // Runs one edit and waits for its answer.
  int run(const std::function<void(FriendEditDone)>& edit) {
    // If no answer comes, the wait fails and 99 is returned, so the caller's comparison fails as
    // well.
    int code = 99;
    edit([&code](int answer) { code = answer; });
    EXPECT_TRUE(TestPeer::waitFor([&code] { return code != 99; }));
    return code;
  }

  // The edits tie their callbacks to this object. As a fixture member it lives through the whole
  // test.
  QObject context;
};

TEST_F(FriendEditsTest, RequestsCarryTheirMethodPathAndBody) {
  // Contains a slash, a space, a plus and a non-ASCII letter. Left raw, the slash would split the
  // path in two; é is encoded as its two UTF-8 bytes, C3 A9.
  const QString odd = QStringLiteral("a/b c+é");
  const QByteArray oddPath = "/v1/friends/a%2Fb%20c%2B%C3%A9";
  // Bodies are compared byte for byte. A blank remark is sent as an empty text and not refused,
  // tags go out untrimmed (" a" keeps its blank), and the block request carries the raw id because
  // it sits in JSON and not in the path.
  const struct {
    const char* name;
    std::function<void(FriendEditDone)> edit;
    QByteArray method;
    QByteArray path;
    QByteArray body;
  } cases[] = {
      {"remark", [&](FriendEditDone d) { setFriendRemark(*api, odd, QStringLiteral("  Bob  "), &context, d); }, "PATCH",
       oddPath, R"({"remark":"Bob"})"},
      {"blank remark", [&](FriendEditDone d) { setFriendRemark(*api, QStringLiteral("7"), QStringLiteral(" \t "), &context, d); },
       "PATCH", "/v1/friends/7", R"({"remark":""})"},
      {"star off", [&](FriendEditDone d) { setFriendStar(*api, QStringLiteral("7"), false, &context, d); }, "PATCH",
       "/v1/friends/7", R"({"star":false})"},
      {"tags", [&](FriendEditDone d) { setFriendTags(*api, QStringLiteral("7"), {QStringLiteral("b"), QStringLiteral(" a")}, &context, d); },
       "PATCH", "/v1/friends/7", R"({"tags":["b"," a"]})"},
      {"no tags", [&](FriendEditDone d) { setFriendTags(*api, QStringLiteral("7"), {}, &context, d); }, "PATCH",
       "/v1/friends/7", R"({"tags":[]})"},
      {"delete", [&](FriendEditDone d) { deleteFriend(*api, odd, &context, d); }, "DELETE", oddPath, ""},
      {"block", [&](FriendEditDone d) { blockUser(*api, odd, &context, d); }, "POST", "/v1/blocks",
       R"({"user_id":"a/b c+é"})"},
      {"unblock", [&](FriendEditDone d) { unblockUser(*api, odd, &context, d); }, "DELETE",
       "/v1/blocks/a%2Fb%20c%2B%C3%A9", ""},
  };
  for (const auto& c : cases) {
    // Forgets the previous case, so that the count of one below speaks for this edit alone.
    peer.clearRequests();
    EXPECT_EQ(run(c.edit), 0) << c.name;
    // An ASSERT, because first() needs an element.
    ASSERT_EQ(peer.requests().size(), 1) << c.name;
    const PeerRequest& sent = peer.requests().first();
    EXPECT_EQ(sent.method, c.method) << c.name;
    EXPECT_EQ(sent.path, c.path) << c.name;
    EXPECT_EQ(sent.body, c.body) << c.name;
  }
}

TEST_F(FriendEditsTest, RemarkLimitCountsCodePointsAfterTrimming) {
  // The limit is 64 code points. 64 emoji pass although they fill 128 UTF-16 units, and 64 letters
  // with five blanks around them pass because the blanks are cut off before counting.
  const struct {
    const char* name;
    QString remark;
    int code;
  } cases[] = {
      {"64 emoji", repeated(kEmoji, 64), 0},
      {"64 letters inside blanks", QStringLiteral("   ") + repeated(QStringLiteral("x"), 64) + QStringLiteral("  "), 0},
      {"65 letters", repeated(QStringLiteral("x"), 65), 1001},
      {"65 emoji", repeated(kEmoji, 65), 1001},
  };
  for (const auto& c : cases) {
    peer.clearRequests();
    int code = 99;
    setFriendRemark(*api, QStringLiteral("7"), c.remark, &context, [&code](int answer) { code = answer; });
    if (c.code == 1001) {
      // Checked before the event loop runs again, so a refusal has to call back from within
      // setFriendRemark().
      EXPECT_EQ(code, 1001) << c.name << ": answered inside the call";
      settle();
      EXPECT_TRUE(realRequests().isEmpty()) << c.name;
      continue;
    }
    ASSERT_TRUE(TestPeer::waitFor([&code] { return code != 99; })) << c.name;
    EXPECT_EQ(code, 0) << c.name;
    // The server must receive the trimmed remark, not the text as typed.
    EXPECT_EQ(jsonBody(peer.requests().last()).value("remark").toString(), c.remark.trimmed()) << c.name;
  }
}

TEST_F(FriendEditsTest, EmptyIdsAreRefusedLocally) {
  int codes[3] = {99, 99, 99};
  deleteFriend(*api, QString(), &context, [&](int code) { codes[0] = code; });
  // The tag itself is valid, so the empty id is what gets the call refused.
  setFriendTags(*api, QString(), {QStringLiteral("a")}, &context, [&](int code) { codes[1] = code; });
  unblockUser(*api, QString(), &context, [&](int code) { codes[2] = code; });
  // Read without waiting, so these refusals too must arrive inside the calls.
  for (int code : codes) EXPECT_EQ(code, 1001);
  settle();
  EXPECT_TRUE(realRequests().isEmpty());
}

TEST_F(FriendEditsTest, ServerCodesNetworkFailuresAndGoneContexts) {
  peer.route("PATCH", "/v1/friends/1", PeerResponse::envelope(4001));
  peer.route("PATCH", "/v1/friends/2", dropped());
  // A code from the server reaches the callback unchanged, while a dropped connection is reported
  // as -1.
  EXPECT_EQ(run([&](FriendEditDone d) { setFriendStar(*api, QStringLiteral("1"), true, &context, d); }), 4001);
  EXPECT_EQ(run([&](FriendEditDone d) { setFriendStar(*api, QStringLiteral("2"), true, &context, d); }), -1);

  bool called = false;
  auto gone = std::make_unique<QObject>();
  setFriendStar(*api, QStringLiteral("3"), true, gone.get(), [&called](int) { called = true; });
  // The context is destroyed before the event loop can deliver the answer. The callback must then
  // be skipped, as it may refer to things that died with its context.
  gone.reset();
  // With a null context the callback is not run either.
  setFriendStar(*api, QStringLiteral("4"), true, nullptr, [&called](int) { called = true; });
  settle();
  QTest::qWait(50);
  EXPECT_FALSE(called);
  EXPECT_EQ(peer.requestsTo("/v1/friends/3").size(), 1) << "the request still goes out";
}

TEST_F(FriendEditsTest, BlockedUsersKeepOrderAndBlankNonStrings) {
  peer.route("GET", "/v1/blocks", ok(R"({"user_ids":["3",4,"1","3"]})"));
  int code = 99;
  QList<QString> ids;
  loadBlockedUsers(*api, &context, [&](int answer, const QList<QString>& list) {
    code = answer;
    ids = list;
  });
  ASSERT_TRUE(TestPeer::waitFor([&code] { return code != 99; }));
  EXPECT_EQ(code, 0);
  // The number 4 becomes an empty text instead of vanishing, so positions match the reply, and the
  // repeated "3" is kept.
  EXPECT_EQ(ids, (QList<QString>{"3", "", "1", "3"}));
  EXPECT_TRUE(peer.requests().last().body.isEmpty());

  peer.route("GET", "/v1/blocks", PeerResponse::envelope(1002));
  // Set back to 99, or the wait below would end at once on the old answer.
  code = 99;
  loadBlockedUsers(*api, &context, [&](int answer, const QList<QString>& list) {
    code = answer;
    ids = list;
  });
  ASSERT_TRUE(TestPeer::waitFor([&code] { return code != 99; }));
  EXPECT_EQ(code, 1002);
  // The variable still held four ids from the first answer, so this proves that a failure hands
  // over an empty list.
  EXPECT_TRUE(ids.isEmpty());
}

TEST(FriendTextRules, SplitTags) {
  // Splits at ASCII and full-width commas and semicolons and at the ideographic comma, trims the
  // pieces and drops empty and repeated ones. Unlike remarks, a tag is limited to 16 UTF-16 units:
  // 8 emoji make 16 and pass, 9 make 18 and fail, and 16 Chinese characters pass.
  const struct {
    const char* name;
    QString text;
    QStringList tags;
    bool ok;
  } cases[] = {
      {"separators, blanks, repeats", QStringLiteral(" a , b，a ;；c、"), {"a", "b", "c"}, true},
      {"only separators", QStringLiteral(" ,;， 、"), {}, true},
      {"case matters", QStringLiteral("Work,work"), {"Work", "work"}, true},
      {"17 letters", QStringLiteral("abcdefghijklmnopq"), {"abcdefghijklmnopq"}, false},
      {"16 letters", QStringLiteral("abcdefghijklmnop"), {"abcdefghijklmnop"}, true},
      {"8 emoji", repeated(kEmoji, 8), {repeated(kEmoji, 8)}, true},
      {"9 emoji", repeated(kEmoji, 9), {repeated(kEmoji, 9)}, false},
      {"16 CJK", repeated(QStringLiteral("同"), 16), {repeated(QStringLiteral("同"), 16)}, true},
  };
  for (const auto& c : cases) {
    // The old content shows that the output is replaced and not appended to.
    QStringList out{QStringLiteral("stale")};
    EXPECT_EQ(splitTags(c.text, out), c.ok) << c.name;
    EXPECT_EQ(out, c.tags) << c.name;
  }
  QStringList twenty;
  // Builds 21 distinct short tags, t0 to t20, so the number of tags is the sole reason for a
  // refusal: 20 pass and 21 do not.
  for (int i = 0; i < 21; ++i) twenty.append(QStringLiteral("t%1").arg(i));
  QStringList out;
  EXPECT_TRUE(splitTags(twenty.mid(0, 20).join(','), out));
  EXPECT_EQ(out.size(), 20);
  EXPECT_FALSE(splitTags(twenty.join(QStringLiteral("、")), out));
  EXPECT_EQ(out, twenty) << "the kept tags are stored even when refused";
}

TEST(FriendTextRules, NameLimit) {
  // The same 64 code points after trimming as for remarks. Empty and blank texts fit, and 64 emoji
  // between two blanks fit despite their 130 UTF-16 units.
  const struct {
    QString text;
    bool fits;
  } cases[] = {
      {QString(), true},
      {QStringLiteral("    "), true},
      {repeated(QStringLiteral("x"), 64), true},
      {repeated(QStringLiteral("x"), 65), false},
      {QStringLiteral(" ") + repeated(kEmoji, 64) + QStringLiteral(" "), true},
      {repeated(kEmoji, 65), false},
      {repeated(QStringLiteral("名"), 64), true},
  };
  for (const auto& c : cases) EXPECT_EQ(fitsNameLimit(c.text), c.fits) << c.text.toStdString();
}

}  // namespace
}  // namespace pellumo::desktop
