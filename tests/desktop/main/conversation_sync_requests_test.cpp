// Change and removal requests: paths, bodies, codes, and the sync pass that follows success.
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>

#include <optional>

#include "desktop/host/api_result.h"
#include "desktop/main/conversation_sync.h"
#include "tests/desktop/main/main_test_support.h"

namespace pellumo::desktop::testing {
namespace {

// Drives the change and removal calls of ConversationSync against a local test peer and checks
// what was sent, which code the callback got and whether a sync pass followed. The fixture's
// handler answers the list path with an empty last page and other paths with the current answer,
// so a test picks the outcome of a change by setting answer first. The pass after a success
// therefore brings no rows, and changeRequests() keeps its list request out of the counts.
// Callbacks arrive through the event loop, so tests wait for them, and settle() comes before
// checks that something did not happen.
const QByteArray kEmptyList = R"({"conversations":[],"has_more":false})";

class ConversationRequestsTest : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    sync = std::make_unique<ConversationSync>(*api, english(), nullptr);
    peer.setHandler([this](const PeerRequest& request) {
      if (request.path == "/v1/conversations") return ok(kEmptyList);
      return answer;
    });
  }

  // Starts one change and waits until its Done has fired, then returns the code it got. A wait
  // that runs out returns -99, which no test expects, so a missing callback cannot pass for
  // success with code 0.
  int patchAndWait(const std::function<void(ConversationSync::Done)>& call) {
    std::optional<int> code;
    call([&code](int c) { code = c; });
    EXPECT_TRUE(TestPeer::waitFor([&] { return code.has_value(); }));
    return code.value_or(-99);
  }

  // The path carries no query, so comparing it whole drops the list requests of sync passes and
  // keeps those for a single conversation.
  QList<PeerRequest> changeRequests() const {
    QList<PeerRequest> out;
    for (const PeerRequest& r : realRequests()) {
      if (r.path != "/v1/conversations") out.append(r);
    }
    return out;
  }

  std::unique_ptr<ConversationSync> sync;
  // Read when a request arrives, not when the handler is set: a new value holds from the next
  // request on.
  PeerResponse answer = ok("{}");
};

// An id must stay one path segment whatever it contains: the slash of "a/b" goes out as %2F, and
// "ü" as its two UTF-8 bytes, %C3%BC. Each id goes through both a change and a removal.
TEST_F(ConversationRequestsTest, IdsBecomeOneEncodedPathSegment) {
  struct Case {
    QString id;
    QByteArray path;  // empty: refused before sending
  };
  const QList<Case> cases = {
      {QStringLiteral("s_1_2"), "/v1/conversations/s_1_2"},
      {QStringLiteral("a b"), "/v1/conversations/a%20b"},
      {QStringLiteral("ü"), "/v1/conversations/%C3%BC"},
      {QStringLiteral("a/b"), "/v1/conversations/a%2Fb"},
      {QStringLiteral("."), {}},
      {QStringLiteral(".."), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id.toStdString());
    peer.clearRequests();
    const int code = patchAndWait([&](auto done) { sync->patchFlag(c.id, QStringLiteral("muted"), true, done); });
    std::optional<int> removeCode;
    sync->remove(c.id, [&](int rc, quint64, bool) { removeCode = rc; });
    ASSERT_TRUE(TestPeer::waitFor([&] { return removeCode.has_value(); }));
    // For a refused id the check is that nothing was sent, so a stray request gets time to arrive
    // first.
    settle();
    const QList<PeerRequest> sent = changeRequests();
    if (c.path.isEmpty()) {
      // A dot segment would be folded away by URL handling and reach another resource.
      EXPECT_EQ(code, 1001);
      EXPECT_EQ(*removeCode, 1001);
      EXPECT_TRUE(sent.isEmpty());
      continue;
    }
    EXPECT_EQ(code, 0);
    // The order is fixed because the removal is only called after the change has reported its
    // code.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].method, "PATCH");
    // The change is compared with its whole target, so it may carry no query; the removal has a
    // client_op_id there, so only its path is compared.
    EXPECT_EQ(sent[0].target, c.path);
    EXPECT_EQ(sent[0].body, R"({"muted":true})");
    EXPECT_EQ(sent[1].method, "DELETE");
    EXPECT_EQ(sent[1].path, c.path);
  }
}

// Bodies are compared byte for byte, so an extra member fails as well. An empty background id goes
// out as the string "0", and the password is sent for unlocking only: "lock on" is given "pw" too,
// yet its body holds just chat_lock.
TEST_F(ConversationRequestsTest, PatchBodies) {
  struct Case {
    const char* name;
    std::function<void(ConversationSync*, ConversationSync::Done)> call;
    QByteArray body;
  };
  const QList<Case> cases = {
      {"background removed", [](auto* s, auto d) { s->setBackground(QStringLiteral("s_1"), QString(), d); },
       R"({"background_file_id":"0"})"},
      {"background set", [](auto* s, auto d) { s->setBackground(QStringLiteral("s_1"), QStringLiteral("f9"), d); },
       R"({"background_file_id":"f9"})"},
      {"lock on", [](auto* s, auto d) { s->setChatLock(QStringLiteral("s_1"), true, QStringLiteral("pw"), d); },
       R"({"chat_lock":true})"},
      {"lock off", [](auto* s, auto d) { s->setChatLock(QStringLiteral("s_1"), false, QStringLiteral("pw"), d); },
       R"({"chat_lock":false,"chat_lock_password":"pw"})"},
      {"flag", [](auto* s, auto d) { s->patchFlag(QStringLiteral("s_1"), QStringLiteral("marked_unread"), false, d); },
       R"({"marked_unread":false})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer.clearRequests();
    EXPECT_EQ(patchAndWait([&](auto done) { c.call(sync.get(), done); }), 0);
    const QList<PeerRequest> sent = changeRequests();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].body, c.body);
  }
}

TEST_F(ConversationRequestsTest, SuccessRunsASyncPassBeforeDoneAndFailuresRunNone) {
  bool passAskedBeforeDone = false;
  EXPECT_EQ(patchAndWait([&](auto done) {
              sync->patchFlag(QStringLiteral("s_1"), QStringLiteral("pinned"), true, [&, done](int code) {
                // Sampled inside the callback, as the pass may be over by the time patchAndWait()
                // returns.
                passAskedBeforeDone = sync->isSyncing();
                done(code);
              });
            }),
            0);
  EXPECT_TRUE(passAskedBeforeDone);
  // The first pass has to end before clearRequests(), or its list request could be counted against
  // the failures below.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !sync->isSyncing(); }));

  peer.clearRequests();
  answer = PeerResponse::envelope(4003);
  EXPECT_EQ(patchAndWait([&](auto done) { sync->patchFlag(QStringLiteral("s_1"), QStringLiteral("pinned"), true, done); }),
            4003);
  EXPECT_FALSE(sync->isSyncing());
  answer = dropped();
  EXPECT_EQ(patchAndWait([&](auto done) { sync->patchFlag(QStringLiteral("s_1"), QStringLiteral("pinned"), true, done); }),
            -1);
  settle();
  // Covers both failures, the server's 4003 and the lost connection's -1, since the requests were
  // last cleared before the first of them.
  EXPECT_TRUE(peer.requestsTo("/v1/conversations").isEmpty());
}

// The zero mark needs both members as the string "0"; the number 0 in both gives false, although a
// plain number such as 77 is still read as the clear sequence. Data that cannot be read gives 0
// and false, but the removal still reports code 0.
TEST_F(ConversationRequestsTest, RemovalReadsClearSequenceAndZeroMarks) {
  struct Case {
    QByteArray data;
    quint64 clear;
    bool zero;
  };
  const QList<Case> cases = {
      {R"({"clear_seq":"0","self_op_ver":"0"})", 0, true},
      {R"({"clear_seq":"812","self_op_ver":"3"})", 812, false},
      {R"({"clear_seq":0,"self_op_ver":0})", 0, false},
      {R"({"clear_seq":77})", 77, false},
      {R"({"clear_seq":"x"})", 0, false},
      {"[]", 0, false},
  };
  QStringList opIds;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data.toStdString());
    answer = ok(c.data);
    peer.clearRequests();
    std::optional<std::tuple<int, quint64, bool>> result;
    sync->remove(QStringLiteral("g_5"), [&](int code, quint64 clear, bool zero) { result = {code, clear, zero}; });
    ASSERT_TRUE(TestPeer::waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(*result, std::make_tuple(0, c.clear, c.zero));
    // With nothing sent, value(0) gives an empty request, so the checks below fail instead of
    // reading past the end.
    const PeerRequest del = changeRequests().value(0);
    EXPECT_EQ(del.method, "DELETE");
    EXPECT_EQ(del.path, "/v1/conversations/g_5");
    // Anchored at both ends, so the id is the only query parameter. The digits must be lower-case
    // hex in groups of 8, 4, 4, 4 and 12.
    static const QRegularExpression uuid(QStringLiteral("^client_op_id=[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    EXPECT_TRUE(uuid.match(QString::fromUtf8(del.query)).hasMatch()) << del.query.toStdString();
    opIds.append(QString::fromUtf8(del.query));
    // Ends the pass that followed this removal, so the next case starts with no list request still
    // on its way.
    ASSERT_TRUE(TestPeer::waitFor([&] { return !sync->isSyncing(); }));
  }
  // The same conversation is removed each time, yet each request needs an id of its own; a
  // repeated one would make the set smaller than the list.
  EXPECT_EQ(QSet<QString>(opIds.begin(), opIds.end()).size(), opIds.size());

  answer = PeerResponse::envelope(3001);
  std::optional<std::tuple<int, quint64, bool>> refused;
  sync->remove(QStringLiteral("g_5"), [&](int code, quint64 clear, bool zero) { refused = {code, clear, zero}; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return refused.has_value(); }));
  EXPECT_EQ(*refused, std::make_tuple(3001, quint64(0), false));
}

// The lock holds from the server's answer on, not from the list's refresh: the caller hears of the
// answer first, then the row and its saved record carry the lock; a refusal changes nothing.
TEST_F(ConversationRequestsTest, AnAcceptedLockReachesTheListBeforeItsRefresh) {
  MemorySnapshots saved;
  sync->setSnapshotStore(saved.storage());
  // Hands the list over directly instead of running a pass, which gives s_1 an unlocked start and
  // a message text that the lock must hide.
  ApiResult list;
  list.data = R"({"conversations":[{"conv_id":"s_1","conv_type":1,"version":2,)"
              R"("last_message":{"sender_id":"5","send_time_ms":1000,"text":{"text":"secret plan"}}}]})";
  sync->onPageApplied(list);
  ASSERT_FALSE(sync->isChatLocked(QStringLiteral("s_1")));
  // The refresh after the answer brings nothing before the checks.
  peer.setHandler([this](const PeerRequest& request) {
    if (request.path == "/v1/conversations") return dropped();
    return answer;
  });

  answer = PeerResponse::envelope(4003);
  EXPECT_EQ(patchAndWait([&](auto done) { sync->setChatLock(QStringLiteral("s_1"), true, QString(), done); }), 4003);
  EXPECT_FALSE(sync->isChatLocked(QStringLiteral("s_1")));

  answer = ok("{}");
  // Empty until the callback runs, so a callback that never came differs from one that saw the row
  // unlocked.
  std::optional<bool> lockedWhenHeard;
  QSignalSpy updates(sync.get(), &ConversationSync::updated);
  EXPECT_EQ(patchAndWait([&](auto done) {
              sync->setChatLock(QStringLiteral("s_1"), true, QString(), [&, done](int code) {
                lockedWhenHeard = sync->isChatLocked(QStringLiteral("s_1"));
                done(code);
              });
            }),
            0);
  EXPECT_EQ(lockedWhenHeard, std::optional<bool>(false));
  EXPECT_TRUE(sync->isChatLocked(QStringLiteral("s_1")));
  EXPECT_EQ(updates.size(), 1);
  const ConversationItem row = sync->items().value(0);
  EXPECT_TRUE(row.locked);
  EXPECT_FALSE(row.preview.contains(QStringLiteral("secret")));
  EXPECT_TRUE(saved.record(QStringLiteral("s_1")).value(QStringLiteral("locked")).toBool());
  // Searches the whole raw record, so the text may not stay behind under another member either.
  EXPECT_FALSE(saved.records.value(QStringLiteral("s_1")).contains("secret"));

  // A start's row, before any list: the same.
  auto offline = std::make_unique<ConversationSync>(*api, english(), nullptr);
  // Put in before the store is handed over, so the second sync finds s_9 there and has a row for
  // it without any list.
  saved.records.insert(QStringLiteral("s_9"), R"({"id":"s_9","title":"Nine","preview":"plans","time_ms":5})");
  offline->setSnapshotStore(saved.storage());
  ASSERT_FALSE(offline->isChatLocked(QStringLiteral("s_9")));
  EXPECT_EQ(patchAndWait([&](auto done) { offline->setChatLock(QStringLiteral("s_9"), true, QString(), done); }), 0);
  EXPECT_TRUE(offline->isChatLocked(QStringLiteral("s_9")));
  EXPECT_TRUE(saved.record(QStringLiteral("s_9")).value(QStringLiteral("locked")).toBool());
  EXPECT_NE(saved.record(QStringLiteral("s_9")).value(QStringLiteral("preview")).toString(), QStringLiteral("plans"));

  // Unlocked, accepted: at once too.
  EXPECT_EQ(patchAndWait([&](auto done) { sync->setChatLock(QStringLiteral("s_1"), false, QStringLiteral("123456"), done); }), 0);
  EXPECT_FALSE(sync->isChatLocked(QStringLiteral("s_1")));
  EXPECT_FALSE(saved.record(QStringLiteral("s_1")).value(QStringLiteral("locked")).toBool());
}

TEST_F(ConversationRequestsTest, ReplyAfterTheServiceIsGoneCallsNothing) {
  // The delay keeps both replies open until the sync has been deleted.
  answer = delayed(ok("{}"), 200);
  bool called = false;
  sync->patchFlag(QStringLiteral("s_1"), QStringLiteral("muted"), true, [&](int) { called = true; });
  sync->remove(QStringLiteral("s_1"), [&](int, quint64, bool) { called = true; });
  sync.reset();
  // Without waiting for the replies to go out, the last check would pass merely because nothing
  // had arrived yet.
  ASSERT_TRUE(waitReplies(2));
  settle();
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace pellumo::desktop::testing
