// Folder loading with generations, changes and their local refusals, against the local test peer.
#include <QJsonArray>
#include <QSignalSpy>

#include <optional>

#include "desktop/main/conv_folders.h"
#include "tests/desktop/main/main_test_support.h"

namespace pellumo::desktop::testing {
namespace {

// The values go in unescaped, so they must be Latin-1 and need no JSON escaping. The rules are
// filled in last, so a percent sign in them is not taken for a placeholder.
QByteArray folderJson(const char* id, const char* name, int sort, const char* rules = R"({"include_types":["group"]})") {
  return QStringLiteral(R"({"id":"%1","name":"%2","sort":%3,"rules":%4})")
      .arg(QLatin1String(id), QLatin1String(name))
      .arg(sort)
      .arg(QLatin1String(rules))
      .toUtf8();
}

// No folders gives an empty array, which is still a well-formed list, unlike the replies without
// an array tested below.
QByteArray folderList(const QList<QByteArray>& folders) {
  QByteArray out = "{\"folders\":[";
  for (qsizetype i = 0; i < folders.size(); ++i) out += (i > 0 ? "," : "") + folders[i];
  return out + "]}";
}

FolderRules groups() {
  FolderRules rules;
  rules.include_types = {QStringLiteral("group")};
  return rules;
}

class ConvFoldersTest : public PeerTest {
 protected:
  // The spy watches the folders object, so it is made after it; being declared later, it is also
  // destroyed first.
  void SetUp() override {
    PeerTest::SetUp();
    folders = std::make_unique<ConvFolders>(*api, nullptr);
    changes = std::make_unique<QSignalSpy>(folders.get(), &ConvFolders::changed);
  }

  // Waits for changed(), so it suits only data that is accepted as a list. It leaves one load and
  // one changed() behind, which later counts include, but no logged requests.
  void loadList(const QByteArray& data) {
    peer.route("GET", "/v1/folders", ok(data));
    const qsizetype before = changes->size();
    folders->load();
    ASSERT_TRUE(TestPeer::waitFor([&] { return changes->size() > before; }));
    peer.clearRequests();
  }

  // Runs one change and returns the code given to its done callback. The optional tells a code of
  // 0 from no answer yet; -99, which no test expects, stands for a callback that never came.
  int call(const std::function<void(ConvFolders::Done)>& op) {
    std::optional<int> code;
    op([&code](int c) { code = c; });
    EXPECT_TRUE(TestPeer::waitFor([&] { return code.has_value(); }));
    return code.value_or(-99);
  }

  std::unique_ptr<ConvFolders> folders;
  std::unique_ptr<QSignalSpy> changes;
};

TEST_F(ConvFoldersTest, ParsesIdsAndSortsStably) {
  loadList(R"({"folders":[{"id":7,"name":"Num","sort":2},{"id":"","name":"Empty"},{"name":"NoId","sort":1},)"
           R"({"id":"b","name":"B","sort":1,"rules":{"include_types":["single",3],"exclude_read":true}},"x",)"
           R"({"id":"c","sort":4.5,"rules":7}]})");
  const QList<ConvFolder>& list = folders->folders();
  ASSERT_EQ(list.size(), 5);
  QStringList ids;
  // Six entries go in and five come out: the one with an empty id is dropped, while the one with
  // no id at all is kept as "0". Among equal sorts the reply's order holds: "x" before c at 0,
  // NoId before b at 1.
  for (const ConvFolder& f : list) ids.append(f.id);
  // "x" reads as an object without members: id "0", sort 0; sort 4.5 is not integral.
  EXPECT_EQ(ids, (QStringList{"0", "c", "0", "b", "7"}));
  // A type that is not a string becomes an empty string and keeps its place in the list.
  EXPECT_EQ(list[3].rules.include_types, (QStringList{"single", ""}));
  EXPECT_TRUE(list[3].rules.exclude_read);
  // Rules that are not an object read as the default rules; the folder itself is kept.
  EXPECT_EQ(list[1].rules, FolderRules());
  EXPECT_EQ(folders->find(QStringLiteral("7"))->name, QStringLiteral("Num"));
  EXPECT_EQ(folders->find(QStringLiteral("nope")), nullptr);
}

// Thousands of folders hold the first kHeldFolders in their order: the folder bar makes a tab each.
TEST_F(ConvFoldersTest, ThousandsOfFoldersHoldTheFirstFew) {
  QByteArray list = R"({"folders":[)";
  for (int i = 0; i < 5000; ++i) {
    if (i > 0) list += ',';
    // The sorts run against the order sent: folder 4999 has sort 1. The list must therefore be
    // sorted before it is cut, or folders 0, 1, 2 and so on would be the ones held.
    list += R"({"id":")" + QByteArray::number(i) + R"(","name":"Folder","sort":)" + QByteArray::number(5000 - i) + "}";
  }
  loadList(list + "]}");
  const QList<ConvFolder>& held = folders->folders();
  ASSERT_EQ(held.size(), kHeldFolders);
  EXPECT_EQ(held.first().id, QStringLiteral("4999"));
  EXPECT_EQ(held.last().id, QString::number(5000 - kHeldFolders));
}

// A folder id past 2^53 sent as a number keeps every digit: edits go to that folder, not its neighbour.
TEST_F(ConvFoldersTest, ANumericIdPastTwoToTheFiftyThirdKeepsEveryDigit) {
  loadList(R"({"folders":[{"id":9007199254740993,"name":"Big","sort":1}]})");
  ASSERT_EQ(folders->folders().size(), 1);
  // Read as a double, this id (2^53 + 1) would become 9007199254740992.
  EXPECT_EQ(folders->folders()[0].id, QStringLiteral("9007199254740993"));
}

TEST_F(ConvFoldersTest, ReplyWithoutFolderArrayIsAFailedLoad) {
  loadList(folderList({folderJson("a", "A", 1)}));
  for (const QByteArray& data : {QByteArray(R"({"items":[]})"), QByteArray(R"({"folders":{}})"), QByteArray("[]"),
                                 QByteArray("null")}) {
    SCOPED_TRACE(data.toStdString());
    peer.route("GET", "/v1/folders", ok(data));
    // A failed load emits no changed() to wait for, so the test waits for the reply itself and
    // then lets things settle. The count stays at the 1 left by loadList(), and the old folder is
    // still held.
    const int before = finishedReplies;
    folders->load();
    ASSERT_TRUE(waitReplies(before + 1));
    settle();
    EXPECT_EQ(changes->size(), 1);
    ASSERT_EQ(folders->folders().size(), 1);
  }
  // So is a refused or failed request.
  peer.route("GET", "/v1/folders", PeerResponse::envelope(5000));
  folders->load();
  settle();
  EXPECT_EQ(changes->size(), 1);
}

TEST_F(ConvFoldersTest, OlderReplyArrivingLaterIsIgnored) {
  peer.route("GET", "/v1/folders", delayed(ok(folderList({folderJson("old", "Old", 1)})), 400));
  folders->load();
  // The first request must have reached the peer before the route is replaced, or it could be
  // answered with the new list too.
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo("/v1/folders").size() == 1; }));
  peer.route("GET", "/v1/folders", ok(folderList({folderJson("new", "New", 1)})));
  folders->load();
  ASSERT_TRUE(TestPeer::waitFor([&] { return changes->size() == 1; }));
  // Both replies must be in before the check; otherwise the test would pass simply because the old
  // one was still on its way.
  ASSERT_TRUE(waitReplies(2));
  settle();
  EXPECT_EQ(changes->size(), 1);
  EXPECT_EQ(folders->folders().value(0).id, QStringLiteral("new"));
  EXPECT_EQ(folders->appliedGeneration(), 2u);

  // In order, both apply and the second wins.
  peer.route("GET", "/v1/folders", ok(folderList({folderJson("one", "One", 1)})));
  folders->load();
  ASSERT_TRUE(TestPeer::waitFor([&] { return changes->size() == 2; }));
  peer.route("GET", "/v1/folders", ok(folderList({folderJson("two", "Two", 1)})));
  folders->load();
  ASSERT_TRUE(TestPeer::waitFor([&] { return changes->size() == 3; }));
  EXPECT_EQ(folders->folders().value(0).id, QStringLiteral("two"));
}

TEST_F(ConvFoldersTest, LocalRefusalsSendNothing) {
  // Ten folders are the most allowed, so the list is full before the eleventh is tried.
  QList<QByteArray> ten;
  for (int i = 0; i < 10; ++i) ten.append(folderJson(QByteArray::number(i).constData(), "F", i));
  loadList(folderList(ten));
  EXPECT_EQ(call([&](auto done) { folders->create(QStringLiteral("Eleventh"), groups(), done); }), 1001);
  // A name of blanks alone counts as empty.
  EXPECT_EQ(call([&](auto done) { folders->update(QStringLiteral("1"), QStringLiteral("  "), groups(), done); }), 1001);
  EXPECT_EQ(call([&](auto done) { folders->setChatIncluded(QStringLiteral("zz"), QStringLiteral("g_1"), true, done); }), 1005);
  EXPECT_EQ(call([&](auto done) { folders->setChatPinned(QStringLiteral("zz"), QStringLiteral("g_1"), true, done); }), 1005);
  // Moving past either end, or moving an unknown folder, is no error: done gets 0 and the order is
  // not sent.
  EXPECT_EQ(call([&](auto done) { folders->move(QStringLiteral("0"), -1, done); }), 0);
  EXPECT_EQ(call([&](auto done) { folders->move(QStringLiteral("9"), 1, done); }), 0);
  EXPECT_EQ(call([&](auto done) { folders->move(QStringLiteral("nope"), 1, done); }), 0);
  settle();
  EXPECT_TRUE(realRequests().isEmpty());
}

TEST_F(ConvFoldersTest, ChangesSendOneRequestThenReloadBeforeDone) {
  loadList(folderList({folderJson("a", "A", 1), folderJson("b", "B", 2), folderJson("c", "C", 3)}));
  // No reply from here on brings other folders, so a, b, c stay held and the move below starts
  // from that order.
  peer.setHandler([](const PeerRequest&) { return ok("{}"); });
  int getsBeforeDone = -1;
  EXPECT_EQ(call([&](auto done) {
              folders->create(QStringLiteral("  Work  "), groups(), [&, done](int code) {
                // loadList() started load 1, so 2 here means that the reload had begun by the time
                // done ran.
                getsBeforeDone = int(folders->loadGeneration());
                done(code);
              });
            }),
            0);
  EXPECT_EQ(getsBeforeDone, 2);  // the reload was asked for before done ran
  settle();
  QList<PeerRequest> sent = realRequests();
  ASSERT_EQ(sent.size(), 2);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].path, "/v1/folders");
  EXPECT_EQ(jsonBody(sent[0]).value(QStringLiteral("name")).toString(), QStringLiteral("Work"));
  // The rules are sent in full: seven keys, though groups() sets just one of them.
  EXPECT_EQ(jsonBody(sent[0]).value(QStringLiteral("rules")).toObject().keys().size(), 7);
  EXPECT_FALSE(jsonBody(sent[0]).contains(QStringLiteral("sort")));
  EXPECT_EQ(sent[1].method, "GET");

  peer.clearRequests();
  EXPECT_EQ(call([&](auto done) { folders->move(QStringLiteral("a"), 2, done); }), 0);
  settle();
  sent = realRequests();
  ASSERT_GE(sent.size(), 1);
  EXPECT_EQ(sent[0].method, "PUT");
  EXPECT_EQ(sent[0].path, "/v1/folders/order");
  // Moving a by 2 turns a, b, c into b, c, a. The request carries the whole new order, not the
  // step.
  EXPECT_EQ(sent[0].body, R"({"ids":["b","c","a"]})");

  // A code from the service reaches done unchanged; a dropped connection has no code and gives -1.
  peer.setHandler([](const PeerRequest&) { return PeerResponse::envelope(4100); });
  EXPECT_EQ(call([&](auto done) { folders->remove(QStringLiteral("a"), done); }), 4100);
  peer.setHandler([](const PeerRequest&) { return dropped(); });
  EXPECT_EQ(call([&](auto done) { folders->remove(QStringLiteral("a"), done); }), -1);
}

TEST_F(ConvFoldersTest, FolderIdsBecomeOneEncodedPathSegment) {
  loadList(folderList({folderJson("f", "F", 1)}));
  peer.setHandler([](const PeerRequest&) { return ok("{}"); });
  struct Case {
    QString id;
    QByteArray path;
  };
  // An empty path marks an id that must be refused. Dots need no escaping in a URL, so encoding
  // cannot protect "." and "..": as path segments they mean this level and the one above, and the
  // request would go to another resource.
  const QList<Case> cases = {{QStringLiteral("42"), "/v1/folders/42"},
                             {QStringLiteral("a b"), "/v1/folders/a%20b"},
                             {QStringLiteral("ü"), "/v1/folders/%C3%BC"},
                             {QStringLiteral("a/b"), "/v1/folders/a%2Fb"},
                             {QStringLiteral("."), {}},
                             {QStringLiteral(".."), {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id.toStdString());
    peer.clearRequests();
    // None of these ids is in the loaded list: remove() and update() send their request anyway,
    // unlike the chat edits, which refuse an unknown folder with 1005.
    const int removeCode = call([&](auto done) { folders->remove(c.id, done); });
    const int updateCode = call([&](auto done) { folders->update(c.id, QStringLiteral("N"), groups(), done); });
    settle();
    QList<PeerRequest> sent;
    // Successful changes also ask for a reload; only the changes themselves are compared.
    for (const PeerRequest& r : realRequests()) {
      if (r.method != "GET") sent.append(r);
    }
    if (c.path.isEmpty()) {
      EXPECT_EQ(removeCode, 1001);
      EXPECT_EQ(updateCode, 1001);
      EXPECT_TRUE(sent.isEmpty());
      continue;
    }
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].method, "DELETE");
    EXPECT_EQ(sent[0].target, c.path);
    EXPECT_TRUE(sent[0].body.isEmpty());
    EXPECT_EQ(sent[1].method, "PATCH");
    EXPECT_EQ(sent[1].target, c.path);
  }
}

TEST_F(ConvFoldersTest, ChatEditsRewriteTheRules) {
  loadList(folderList({folderJson("g", "Groups", 1, R"({"include_types":["group"]})"),
                       folderJson("p", "Picked", 2, R"({"include_conv_ids":["s_1","s_2"],"pinned_conv_ids":["s_2"]})")}));
  peer.setHandler([](const PeerRequest&) { return ok("{}"); });
  // Finds the first PATCH in the log, so the log is cleared between edits. With none sent it
  // returns default rules, which fail the list comparisons below.
  const auto lastRules = [&] {
    for (const PeerRequest& r : realRequests()) {
      if (r.method == "PATCH") return FolderRules::fromJson(jsonBody(r).value(QStringLiteral("rules")).toObject());
    }
    return FolderRules();
  };

  // The group type brings g_9 into this folder, so there is no entry to delete: leaving it out
  // takes an exclusion.
  EXPECT_EQ(call([&](auto d) { folders->setChatIncluded(QStringLiteral("g"), QStringLiteral("g_9"), false, d); }), 0);
  EXPECT_EQ(lastRules().exclude_conv_ids, QStringList{"g_9"});
  peer.clearRequests();
  // s_1 is in the folder only because it is listed, so dropping it from the list is enough and no
  // exclusion is added.
  EXPECT_EQ(call([&](auto d) { folders->setChatIncluded(QStringLiteral("p"), QStringLiteral("s_1"), false, d); }), 0);
  EXPECT_EQ(lastRules().include_conv_ids, QStringList{"s_2"});
  EXPECT_TRUE(lastRules().exclude_conv_ids.isEmpty());
  peer.clearRequests();
  EXPECT_EQ(call([&](auto d) { folders->setChatPinned(QStringLiteral("p"), QStringLiteral("s_1"), true, d); }), 0);
  // The newly pinned chat goes in front of those pinned before.
  EXPECT_EQ(lastRules().pinned_conv_ids, (QStringList{"s_1", "s_2"}));
}

}  // namespace
}  // namespace pellumo::desktop::testing
