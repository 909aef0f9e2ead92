// The custom stickers service against the test peer, and its parser and name helpers.
#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "desktop/favorites/stickers.h"
#include "tests/support/api_peer_test.h"
#include "tests/support/test_tmp.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;

// Runs the stickers service against a scripted peer and a cache file in a temporary folder. Cache
// reads are given to a runner that only stores them, so a test decides whether a network reply or
// a clear() comes before the file is read; finishReads() then runs the stored jobs and delivers
// their results. Cache writes do not wait for that: readCache() waits for them and returns the
// bytes. The parser and the name and error text helpers are called directly. Lists are compared by
// their ids in order, which is what this helper extracts.
QStringList ids(const QList<Sticker>& list) {
  QStringList out;
  for (const Sticker& s : list) out.append(s.id);
  return out;
}

class StickersTest : public ApiPeerTest {
 protected:
  void SetUp() override {
    ApiPeerTest::SetUp();
    ASSERT_TRUE(dir.isValid());
    cachePath = dir.filePath(QStringLiteral("stickers_cache.json"));
    service = std::make_unique<Stickers>(*api);
    // Set before any setCachePath(), which hands its read to the runner at once.
    service->setPoolRunner(heldRunner());
  }

  // A runner that holds the cache reads until finishReads().
  PoolRunner heldRunner() {
    // Jobs are stored in the fixture, so every service given this runner shares one queue and one
    // finishReads() serves them all.
    return [this](std::function<void()> job) { held.push_back(std::move(job)); };
  }

  // Runs the held reads and hands their results back to the services that asked.
  void finishReads() {
    std::vector<std::function<void()>> jobs;
    // The queue is emptied before the jobs run: a job that asks for another read adds to a fresh
    // list and does not disturb this loop.
    jobs.swap(held);
    for (const std::function<void()>& job : jobs) job();
    // Results come back as posted events; sending them here makes them arrive before this returns,
    // without an event loop.
    QCoreApplication::sendPostedEvents();
  }

  void writeCache(const QByteArray& bytes) {
    // Opening for writing only truncates an older file, and the destructor closes it, so the bytes
    // are on hand when this returns.
    QFile file(cachePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  // The file as the service left it once its writes are done.
  QByteArray readCache() const {
    // An empty result can also mean that the wait failed or the file could not be opened, so tests
    // compare with content that is not empty.
    if (!service->waitForCacheWrite()) return {};
    QFile file(cachePath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QTemporaryDir dir{testTmpRoot() + QStringLiteral("/stickers-XXXXXX")};
  QString cachePath;
  std::unique_ptr<Stickers> service;
  std::vector<std::function<void()>> held;
};

// The cache grows with the saved list: the GUI thread neither reads nor parses it, and the list
// shows once it is read.
TEST_F(StickersTest, TheCacheIsReadOffTheGuiThreadAndShownOnceRead) {
  writeCache(R"({"stickers":[{"id":"a","file_id":"1"},{"id":"b","file_id":"2"}]})");
  QSignalSpy changed(service.get(), &Stickers::changed);
  service->setCachePath(cachePath);
  // Setting the path has only queued the read; until it runs the list stays empty and no signal is
  // sent.
  EXPECT_EQ(held.size(), 1u);
  EXPECT_TRUE(service->items().isEmpty());
  EXPECT_TRUE(changed.isEmpty());
  finishReads();
  EXPECT_EQ(ids(service->items()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
  EXPECT_EQ(changed.size(), 1);
}

// A list that comes, or is cleared, while the cache is read is newer than the file: the late read
// neither brings the cached list back nor announces anything.
TEST_F(StickersTest, AChangeWhileTheCacheIsReadOutlivesTheRead) {
  writeCache(R"({"stickers":[{"id":"cached","file_id":"1"}]})");
  peer.route("GET", "/v1/stickers", PeerResponse::envelope(0, R"({"stickers":[{"id":"new","file_id":"2"}]})"));
  for (const bool cleared : {false, true}) {
    SCOPED_TRACE(cleared ? "cleared" : "a list came");
    // A service of its own for each turn, so that no list or pending request carries over from the
    // turn before.
    Stickers stickers(*api);
    stickers.setPoolRunner(heldRunner());
    stickers.setCachePath(cachePath);
    QSignalSpy changed(&stickers, &Stickers::changed);
    if (cleared) {
      stickers.clear();
    } else {
      stickers.load();
      ASSERT_TRUE(TestPeer::waitFor([&] { return !changed.isEmpty(); }));
    }
    const QStringList before = ids(stickers.items());
    finishReads();
    EXPECT_EQ(ids(stickers.items()), before);
    EXPECT_FALSE(before.contains(QStringLiteral("cached")));
    // The one signal is that of the reply or of the clear, sent before the late read.
    EXPECT_EQ(changed.size(), 1);
  }
}

TEST_F(StickersTest, RepliesInReverseOrderKeepTheNewerList) {
  int served = 0;
  peer.setHandler([&served](const PeerRequest&) {
    // The first request is answered last.
    PeerResponse r = PeerResponse::envelope(
        0, served == 0 ? R"({"stickers":[{"id":"old","file_id":"1"}]})" : R"({"stickers":[{"id":"new","file_id":"2"}]})");
    // The increment comes after the body was chosen, so the first request gets the old list and a
    // delay of 300 ms, the second the new list at once.
    r.delayMs = served++ == 0 ? 300 : 0;
    return r;
  });
  service->setCachePath(cachePath);
  QSignalSpy changed(service.get(), &Stickers::changed);
  service->load();
  // The second load must not start until the peer has the first request, or the two could be
  // served in the other order.
  ASSERT_TRUE(TestPeer::waitFor([&] { return served == 1; }));
  service->load();
  ASSERT_TRUE(waitReplies(2));
  EXPECT_EQ(ids(service->items()), QStringList{QStringLiteral("new")});
  // The old list arrives last and is dropped without a signal.
  EXPECT_EQ(changed.size(), 1);
  EXPECT_TRUE(readCache().contains("\"new\""));
}

TEST_F(StickersTest, AnEmptyListReplyEmptiesButAnEmptyCacheIsIgnored) {
  // The unknown key beside the list must not keep the cache from being read.
  writeCache(R"({"stickers":[{"id":"a","file_id":"1"}],"extra":1})");
  QSignalSpy changed(service.get(), &Stickers::changed);
  service->setCachePath(cachePath);
  finishReads();
  EXPECT_EQ(ids(service->items()), QStringList{QStringLiteral("a")});
  EXPECT_EQ(changed.size(), 1);

  peer.route("GET", "/v1/stickers", PeerResponse::envelope(0, R"({"stickers":[]})"));
  service->load();
  ASSERT_TRUE(TestPeer::waitFor([&] { return changed.size() == 2; }));
  EXPECT_TRUE(service->items().isEmpty());
  // Besides checking the bytes, this waits for the write, so the second service below reads the
  // finished file.
  EXPECT_EQ(readCache(), QByteArray(R"({"stickers":[]})"));

  Stickers other(*api);
  other.setPoolRunner(heldRunner());
  QSignalSpy otherChanged(&other, &Stickers::changed);
  other.setCachePath(cachePath);
  // The earlier jobs have been taken out of the queue, so this one is the new service's read.
  EXPECT_EQ(held.size(), 1u);
  finishReads();
  EXPECT_TRUE(otherChanged.isEmpty());
}

TEST_F(StickersTest, FailedReadsChangeNothing) {
  // There is no file yet, so this first read fails. Setting the same path again after the file is
  // written starts another read, which fills the list.
  service->setCachePath(cachePath);
  finishReads();
  writeCache(R"({"stickers":[{"id":"a","file_id":"1"}]})");
  service->setCachePath(cachePath);
  finishReads();
  // Made after the cache was shown, so that it counts only what the replies cause.
  QSignalSpy changed(service.get(), &Stickers::changed);
  // Two kinds of failure: an error code, and a success whose data has no stickers list. Neither
  // may be taken for an empty list, which would wipe the saved one.
  for (const PeerResponse& r : {PeerResponse::envelope(5000), PeerResponse::envelope(0, R"({"list":[]})")}) {
    peer.route("GET", "/v1/stickers", r);
    service->load();
  }
  ASSERT_TRUE(waitReplies(2));
  EXPECT_TRUE(changed.isEmpty());
  EXPECT_EQ(ids(service->items()), QStringList{QStringLiteral("a")});
}

TEST_F(StickersTest, ParserReadsIdsNumbersAndSkipsEmptyIds) {
  // Of five entries only the one with an empty file_id is dropped; a missing file_id reads as 0
  // and stays. Whole numbers become id text, 12 giving "12", but 1.5 gives "0". A size of 1.9 is
  // cut to 1, while a width that is text or has a fraction becomes 0. The last entry, no object at
  // all, reads like an empty one.
  const auto parsed = parseStickers(R"({"stickers":[
      {"id":12,"file_id":"f","mime":"image/png","size":1.9,"width":"64","height":32},
      {"id":"x","file_id":""},
      {"id":"y"},
      {"id":1.5,"file_id":"g","width":2.5},
      "not an object"]})");
  ASSERT_TRUE(parsed.has_value());
  ASSERT_EQ(parsed->size(), 4);
  EXPECT_EQ(parsed->at(0).id, QStringLiteral("12"));
  EXPECT_EQ(parsed->at(0).size, 1);
  EXPECT_EQ(parsed->at(0).width, 0);
  EXPECT_EQ(parsed->at(0).height, 32);
  EXPECT_EQ(parsed->at(1).id, QStringLiteral("y"));
  EXPECT_EQ(parsed->at(1).fileId, QStringLiteral("0"));
  EXPECT_EQ(parsed->at(2).id, QStringLiteral("0"));
  EXPECT_EQ(parsed->at(2).width, 0);
  EXPECT_EQ(parsed->at(3).id, QStringLiteral("0"));
  // No value means the reply was unreadable, which callers must be able to tell from a valid but
  // empty list.
  EXPECT_FALSE(parseStickers(R"({"stickers":{}})").has_value());
  EXPECT_FALSE(parseStickers("garbage").has_value());
}

TEST_F(StickersTest, FileNamesAndRefusalTexts) {
  struct NameCase {
    QString mime;
    QString name;
  };
  for (const NameCase& c : QList<NameCase>{{QStringLiteral("image/jpeg"), QStringLiteral("sticker_f.jpg")},
                                           {QStringLiteral("image/webp"), QStringLiteral("sticker_f.webp")},
                                           {QStringLiteral("video/mp4"), QStringLiteral("sticker_f.mp4")},
                                           {QStringLiteral("IMAGE/JPEG"), QStringLiteral("sticker_f.gif")},
                                           {QString(), QStringLiteral("sticker_f.gif")},
                                           {QStringLiteral("image/bmp"), QStringLiteral("sticker_f.gif")}}) {
    Sticker s;
    s.fileId = QStringLiteral("f");
    s.mime = c.mime;
    EXPECT_EQ(stickerFileName(s), c.name) << c.mime.toStdString();
  }
  EXPECT_EQ(stickerErrorText(QStringLiteral("sticker_video_too_long")), QStringLiteral("stickers.video_too_long"));
  EXPECT_EQ(stickerErrorText(QStringLiteral("sticker_video_too_big")), QStringLiteral("stickers.video_too_big"));
  EXPECT_EQ(stickerErrorText(QStringLiteral("sticker_convert_failed")), QStringLiteral("stickers.convert_failed"));
  // Reasons are matched with their exact case too; anything unknown gives an empty string instead
  // of a text key.
  EXPECT_EQ(stickerErrorText(QStringLiteral("STICKER_VIDEO_TOO_LONG")), QString());
  EXPECT_EQ(stickerErrorText(QString()), QString());
}

TEST_F(StickersTest, WritesReloadBeforeTheirCallbackAndRefusalsDoNot) {
  peer.route("GET", "/v1/stickers", PeerResponse::envelope(0, R"({"stickers":[]})"));
  // The slash in the id a/b must be sent as %2F, or it would split the path into one more segment.
  peer.route("POST", "/v1/stickers/a%2Fb/front", PeerResponse::envelope(0));
  peer.route("DELETE", "/v1/stickers/s1", PeerResponse::envelope(4004));
  // 99 marks a callback that has not run, since 0 is itself a valid result.
  int frontCode = 99;
  int getsBeforeFront = -1;
  service->toFront(QStringLiteral("a/b"), [&](int code) {
    frontCode = code;
    getsBeforeFront = int(peer.requestsTo("/v1/stickers").size());
  });
  ASSERT_TRUE(TestPeer::waitFor([&] { return frontCode != 99; }));
  EXPECT_EQ(frontCode, 0);
  const PeerRequest front = peer.requestsTo("/v1/stickers/a%2Fb/front").constFirst();
  EXPECT_EQ(front.body, QByteArray("{}"));
  // Gives any surplus request time to reach the peer, so that the count below is final.
  settle();
  EXPECT_EQ(peer.requestsTo("/v1/stickers").size(), 1);
  EXPECT_EQ(getsBeforeFront, 0);  // the reload was sent, not yet answered

  int removeCode = 99;
  service->remove(QStringLiteral("s1"), [&](int code) { removeCode = code; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return removeCode != 99; }));
  EXPECT_EQ(removeCode, 4004);
  settle();
  // Still the one reload from the move: a refused removal does not ask for the list again.
  EXPECT_EQ(peer.requestsTo("/v1/stickers").size(), 1);
}

TEST_F(StickersTest, AddPassesTheRefusalReason) {
  struct Case {
    PeerResponse response;
    int code;
    QString reason;
  };
  const QList<Case> cases = {
      {PeerResponse::envelope(4101, R"({"reason":"sticker_video_too_long"})"), 4101, QStringLiteral("sticker_video_too_long")},
      {PeerResponse::envelope(4102), 4102, QString()},
      {PeerResponse::envelope(0, R"({"id":"n"})"), 0, QString()}};
  peer.route("GET", "/v1/stickers", PeerResponse::envelope(0, R"({"stickers":[{"id":"n","file_id":"9"}]})"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    peer.route("POST", "/v1/stickers", c.response);
    int code = 99;
    // A value no reply contains, so that an empty reason is known to have been set by the
    // callback.
    QString reason = QStringLiteral("-");
    service->addWithReason(QStringLiteral("9"), [&](int cd, const QString& r) {
      code = cd;
      reason = r;
    });
    ASSERT_TRUE(TestPeer::waitFor([&] { return code != 99; }));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(reason, c.reason);
  }
  // Reads and additions share this path. The first request is the addition of the first case,
  // because a refused one triggers no reload.
  EXPECT_EQ(peer.requestsTo("/v1/stickers").constFirst().body, QByteArray(R"({"file_id":"9"})"));
  // The accepted addition reloads the list, and that reply may come after the callback, so it is
  // waited for.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !service->items().isEmpty(); }));
}

TEST_F(StickersTest, LateRepliesAfterDeletionCallNothing) {
  PeerResponse slow = PeerResponse::envelope(0, R"({"stickers":[]})");
  // Long enough for the service to be deleted while its three requests are still open.
  slow.delayMs = 100;
  peer.setHandler([slow](const PeerRequest&) { return slow; });
  bool called = false;
  service->load();
  service->add(QStringLiteral("1"), [&](int) { called = true; });
  service->remove(QStringLiteral("2"), [&](int) { called = true; });
  service.reset();
  // Waits for all three replies, so that a callback still attached would have had its chance to
  // run before the check.
  ASSERT_TRUE(waitReplies(3));
  EXPECT_FALSE(called);
}

TEST_F(StickersTest, ClearAnnouncesEvenWhenAlreadyEmpty) {
  QSignalSpy changed(service.get(), &Stickers::changed);
  service->clear();
  EXPECT_EQ(changed.size(), 1);
}

}  // namespace
}  // namespace pellumo::desktop::test
