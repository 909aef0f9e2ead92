// The favourites service against the test peer: sync runs, pushes, the cache, listing and search,
// and the writes.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "desktop/favorites/favorites.h"
#include "tests/support/api_peer_test.h"
#include "tests/support/test_tmp.h"

namespace pellumo::desktop::test {
namespace {

using testing::PeerRequest;
using testing::PeerResponse;
using testing::TestPeer;

// Builds one record as the peer would send it. The seq goes out as a string while version and
// created_ms are numbers, and the deleted key is present only for a deletion, so ordinary records
// also cover the case where it is absent.
QByteArray favoriteJson(const QString& id, qint64 version, qint64 createdMs = 1000, const QString& text = QString(),
                        bool deleted = false) {
  QJsonObject text_;
  text_.insert(QStringLiteral("text"), text);
  QJsonObject message;
  message.insert(QStringLiteral("type"), QStringLiteral("MSG_TEXT"));
  message.insert(QStringLiteral("text"), text_);
  QJsonObject o;
  o.insert(QStringLiteral("id"), id);
  o.insert(QStringLiteral("conv_id"), QStringLiteral("s_1_2"));
  o.insert(QStringLiteral("seq"), QStringLiteral("5"));
  o.insert(QStringLiteral("version"), double(version));
  o.insert(QStringLiteral("created_ms"), double(createdMs));
  o.insert(QStringLiteral("message"), message);
  if (deleted) o.insert(QStringLiteral("deleted"), true);
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Joins ready-made records into one page body, with a comma before each record but the first. An
// empty list gives a valid empty array, which several tests use to move the version without
// bringing records.
QByteArray page(const QList<QByteArray>& favorites, qint64 version, bool hasMore) {
  QByteArray out = "{\"favorites\":[";
  for (qsizetype i = 0; i < favorites.size(); ++i) out += (i ? "," : "") + favorites.at(i);
  out += "],\"version\":" + QByteArray::number(version) + ",\"has_more\":" + (hasMore ? "true" : "false") + "}";
  return out;
}

// Returns the raw value, with no percent-decoding. A missing parameter and an empty one both come
// back empty, so in the handlers that branch on since_version "0" a request without that parameter
// gets the later page, not the first.
QByteArray queryValue(const PeerRequest& request, const QByteArray& name) {
  for (const QByteArray& pair : request.query.split('&')) {
    // The '=' is part of the match, so a name that is only the beginning of another parameter's
    // name does not match it.
    if (pair.startsWith(name + '=')) return pair.mid(name.size() + 1);
  }
  return {};
}

// Gives each test a fresh service on the peer's api and a private directory for its cache. No
// cache is loaded here: a test that checks saving or reading has to call loadCache(cachePath)
// itself, before the run whose result it expects in the file.
class FavoritesTest : public ApiPeerTest {
 protected:
  // The base set-up has to come first because the service is built on *api. If the directory
  // cannot be made, the fatal assertion leaves service null, and gtest then skips the test body,
  // so no test runs into the null pointer.
  void SetUp() override {
    ApiPeerTest::SetUp();
    ASSERT_TRUE(dir.isValid());
    cachePath = dir.filePath(QStringLiteral("favorites_cache.json"));
    service = std::make_unique<Favorites>(*api);
  }

  // Matches on method and path alone, so a message fetch, which is also a GET on this path, would
  // be counted too. Writes are left out.
  QList<PeerRequest> pageRequests() const {
    QList<PeerRequest> out;
    for (const PeerRequest& r : realRequests()) {
      if (r.method == "GET" && r.path == "/v1/favorites") out.append(r);
    }
    return out;
  }

  // Starts a run and waits for its end. The spy is attached before sync() so that the signal
  // cannot be missed. True means that the run ended, not that it succeeded: a run that fails with
  // 5000 returns true as well, so tests check the signal's arguments for the outcome.
  bool runSync() {
    QSignalSpy finished(service.get(), &Favorites::finished);
    service->sync();
    return TestPeer::waitFor([&] { return !finished.isEmpty() && !service->isRunning(); });
  }

  // The cache as written, once the writes asked so far are done.
  QJsonObject cacheObject() const {
    // Any failure gives an empty object, so the caller's check fails on an empty string or an
    // array of size 0 instead of on a broken read.
    if (!service->waitForCacheWrite()) return {};
    QFile file(cachePath);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
  }

  QTemporaryDir dir{testTmpRoot() + QStringLiteral("/favorites-XXXXXX")};
  QString cachePath;
  // Declared after dir and so destroyed before it: the service is gone by the time the temporary
  // directory removes itself.
  std::unique_ptr<Favorites> service;
};

// The peer picks its page by since_version: 0 gets record a at version 3 with more to come,
// anything else gets b at version 4 as the last page. The second request must therefore carry 3,
// the version the first page ended on.
TEST_F(FavoritesTest, TwoPageRunAsksWithTheFirstPagesVersionAndAnnouncesOnce) {
  peer.setHandler([](const PeerRequest& r) {
    if (queryValue(r, "since_version") == "0") return PeerResponse::envelope(0, page({favoriteJson("a", 3)}, 3, true));
    return PeerResponse::envelope(0, page({favoriteJson("b", 4, 2000)}, 4, false));
  });
  service->loadCache(cachePath);
  // These spies live outside runSync() and count over the whole run, which shows that two pages
  // still give a single changed and a single finished.
  QSignalSpy changed(service.get(), &Favorites::changed);
  QSignalSpy finished(service.get(), &Favorites::finished);
  ASSERT_TRUE(runSync());
  const QList<PeerRequest> pages = pageRequests();
  ASSERT_EQ(pages.size(), 2);
  EXPECT_EQ(queryValue(pages[0], "limit"), "100");
  EXPECT_EQ(queryValue(pages[1], "since_version"), "3");
  EXPECT_EQ(changed.size(), 1);
  ASSERT_EQ(finished.size(), 1);
  EXPECT_EQ(finished[0][0].toBool(), true);
  EXPECT_EQ(finished[0][1].toInt(), 0);
  EXPECT_EQ(service->items().size(), 2);
  // b was created at 2000 and a at 1000, and the list puts the newest first.
  EXPECT_EQ(service->items().first().id, QStringLiteral("b"));
  // The cache keeps the version as a string, unlike the pages, which carry it as a number.
  EXPECT_EQ(cacheObject().value(QStringLiteral("since_version")).toString(), QStringLiteral("4"));
  EXPECT_EQ(cacheObject().value(QStringLiteral("items")).toArray().size(), 2);
}

TEST_F(FavoritesTest, SyncCallsDuringARunCollapseIntoOneRerun) {
  peer.setHandler([](const PeerRequest&) {
    PeerResponse r = PeerResponse::envelope(0, page({}, 1, false));
    // The delay keeps the first run open while the other three calls arrive. Four calls then give
    // two runs: the one in progress and one more for everything asked meanwhile.
    r.delayMs = 50;
    return r;
  });
  QSignalSpy finished(service.get(), &Favorites::finished);
  service->sync();
  service->sync();
  service->sync();
  service->sync();
  ASSERT_TRUE(TestPeer::waitFor([&] { return finished.size() >= 2 && !service->isRunning(); }));
  // The wait above is already satisfied by two finished runs; settling gives a surplus third one
  // the chance to show up before the counts are checked.
  settle();
  EXPECT_EQ(pageRequests().size(), 2);
  EXPECT_EQ(finished.size(), 2);
}

// A service that answers more records than were asked for: the page is applied a bounded slice a
// turn, in its order (a record's deletion later in the page wins), and the version the next page
// starts from moves, and that page is asked for, only once the whole page is in.
TEST_F(FavoritesTest, APageLongerThanASliceIsAppliedInOrderOverSeveralTurnsWithItsVersionLast) {
  // Three full slices and a remainder, so there are several moments at which the page is only
  // partly in.
  constexpr int kRecords = 3 * Favorites::kAppliedPerTurn + 10;
  QList<QByteArray> records;
  for (int i = 0; i < kRecords; ++i) records.append(favoriteJson(QStringLiteral("f%1").arg(i), i + 1, 1000 + i));
  // Deletes the page's very first record at the page's highest version. Were the slices applied
  // out of order, f0 could come back after its deletion.
  records.append(favoriteJson(QStringLiteral("f0"), kRecords + 1, 1000, QString(), true));
  const QByteArray longPage = page(records, kRecords + 1, true);
  peer.setHandler([longPage](const PeerRequest& r) {
    if (queryValue(r, "since_version") == "0") return PeerResponse::envelope(0, longPage);
    return PeerResponse::envelope(0, page({favoriteJson("g", kRecords + 2, 9000)}, kRecords + 2, false));
  });
  // The distinct list sizes seen while the page was only partly applied.
  QSet<qsizetype> partly;
  bool movedEarly = false;
  QTimer watcher;
  // A zero interval fires whenever the event loop comes round, which lets the watcher look in
  // between two slices.
  watcher.setInterval(0);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    const qsizetype held = service->sortedItems().size();
    // Skips the moments before the first slice and after the last. With f0 deleted the full page
    // leaves kRecords - 1 records, so that size already counts as complete.
    if (held == 0 || held >= kRecords - 1) return;
    partly.insert(held);
    // Sticky: one early look at a moved version, or at a request count other than one, is enough
    // to fail the test, even if later looks are fine.
    movedEarly = movedEarly || service->sinceVersion() != 0 || pageRequests().size() != 1;
  });
  watcher.start();
  ASSERT_TRUE(runSync());
  watcher.stop();
  // The sizes to be seen are one, two and three slices. Two of them are enough to prove that the
  // work was spread over turns, without relying on the timer hitting every gap.
  EXPECT_GE(partly.size(), 2);
  for (const qsizetype held : partly) EXPECT_EQ(held % Favorites::kAppliedPerTurn, 0) << held;
  EXPECT_FALSE(movedEarly);
  const QList<FavoriteItem> items = service->items();
  // The page leaves kRecords - 1 records after the deletion, and g from the second page makes it
  // kRecords again.
  ASSERT_EQ(items.size(), kRecords);
  // g leads because it was created at 9000, while the long page's last record was created at 1000
  // + kRecords - 1. Raising kAppliedPerTurn far enough to pass 9000 would break this line, not the
  // service.
  EXPECT_EQ(items.first().id, QStringLiteral("g"));
  EXPECT_FALSE(std::any_of(items.cbegin(), items.cend(), [](const FavoriteItem& item) { return item.id == QStringLiteral("f0"); }));
  EXPECT_EQ(service->sinceVersion(), kRecords + 2);
  const QList<PeerRequest> pages = pageRequests();
  ASSERT_EQ(pages.size(), 2);
  EXPECT_EQ(queryValue(pages[1], "since_version"), QByteArray::number(kRecords + 1));
}

// Cleared while a long page is being applied: the rest of it counts for nothing, and the run starts
// over from version zero, ending with every record once.
TEST_F(FavoritesTest, ClearedWhileAPageIsAppliedTheRunStartsOverFromVersionZero) {
  constexpr int kRecords = 2 * Favorites::kAppliedPerTurn + 10;
  QList<QByteArray> records;
  for (int i = 0; i < kRecords; ++i) records.append(favoriteJson(QStringLiteral("f%1").arg(i), i + 1, 1000 + i));
  const QByteArray longPage = page(records, kRecords, false);
  // The same complete page answers whatever version is asked for, so the restarted run can fill
  // the list again from nothing.
  peer.setHandler([longPage](const PeerRequest&) { return PeerResponse::envelope(0, longPage); });
  bool cleared = false;
  QTimer watcher;
  watcher.setInterval(0);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    // Clears once, and only while some but not all of the records are in. Without the cleared flag
    // the second pass would be cleared as well, and the run might never end.
    if (cleared || service->sortedItems().isEmpty() || service->sortedItems().size() >= kRecords) return;
    cleared = true;
    service->clear();
  });
  watcher.start();
  QSignalSpy finished(service.get(), &Favorites::finished);
  service->sync();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !finished.isEmpty() && !service->isRunning(); }));
  watcher.stop();
  // Proves that the clear really landed in the middle of the page; otherwise the checks below
  // would describe an ordinary run.
  ASSERT_TRUE(cleared);
  // The restart belongs to the same run: two page requests, but one finished, and that one reports
  // success.
  ASSERT_EQ(finished.size(), 1);
  EXPECT_TRUE(finished[0][0].toBool());
  EXPECT_EQ(service->items().size(), kRecords);
  EXPECT_EQ(service->sinceVersion(), kRecords);
  const QList<PeerRequest> pages = pageRequests();
  ASSERT_EQ(pages.size(), 2);
  EXPECT_EQ(queryValue(pages[1], "since_version"), "0");
}

// Covers how a push is weighed against the version already held. Equal to it (7) or carrying no
// version at all, it is dropped; 8 is higher and starts a run.
TEST_F(FavoritesTest, PushAtAKnownVersionSendsNothingAndAHigherOneSyncs) {
  peer.setHandler([](const PeerRequest&) { return PeerResponse::envelope(0, page({favoriteJson("a", 7)}, 7, false)); });
  ASSERT_TRUE(runSync());
  peer.clearRequests();
  service->handleChanged(R"({"version":7})");
  service->handleChanged(R"({})");
  settle();
  EXPECT_TRUE(pageRequests().isEmpty());
  QSignalSpy finished(service.get(), &Favorites::finished);
  // The version is a string here and a number above, so both forms have to be read.
  service->handleChanged(R"({"version":"8"})");
  ASSERT_TRUE(TestPeer::waitFor([&] { return !finished.isEmpty(); }));
  ASSERT_EQ(pageRequests().size(), 1);
  // The run asks from the version the service holds, 7, not from the 8 the push named; asking from
  // 8 would skip the very change announced.
  EXPECT_EQ(queryValue(pageRequests()[0], "since_version"), "7");
}

// A run that fails part-way keeps what it has. Page one stays applied and saved with version 3, so
// the next run can go on from there instead of starting at 0.
TEST_F(FavoritesTest, FailingSecondPageSavesAndAnnouncesTheFirst) {
  peer.setHandler([](const PeerRequest& r) {
    if (queryValue(r, "since_version") == "0") return PeerResponse::envelope(0, page({favoriteJson("a", 3)}, 3, true));
    return PeerResponse::envelope(5000);
  });
  service->loadCache(cachePath);
  // Records both signals in one list, because their order matters: changed has to come before
  // finished. The bool is formatted as a number, so a failed run reads "finished 0 5000".
  QList<QString> order;
  QObject::connect(service.get(), &Favorites::changed, [&] { order.append(QStringLiteral("changed")); });
  QObject::connect(service.get(), &Favorites::finished,
          [&](bool ok, int code) { order.append(QStringLiteral("finished %1 %2").arg(ok).arg(code)); });
  ASSERT_TRUE(runSync());
  EXPECT_EQ(order, (QList<QString>{QStringLiteral("changed"), QStringLiteral("finished 0 5000")}));
  EXPECT_EQ(cacheObject().value(QStringLiteral("items")).toArray().size(), 1);
  EXPECT_EQ(service->sinceVersion(), 3);
}

TEST_F(FavoritesTest, MalformedPageAndNetworkFailureEndTheRunWithTheirCodes) {
  struct Case {
    PeerResponse response;
    int code;
  };
  PeerResponse dropped;
  dropped.drop = true;
  // The first answer is a success envelope whose favorites is an object instead of an array, which
  // ends the run with 1003. The second drops the connection, where there is no server code to pass
  // on, and gives -1.
  const QList<Case> cases = {{PeerResponse::envelope(0, R"({"favorites":{}})"), 1003}, {dropped, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    peer.setHandler([&c](const PeerRequest&) { return c.response; });
    QSignalSpy finished(service.get(), &Favorites::finished);
    service->sync();
    ASSERT_TRUE(TestPeer::waitFor([&] { return !finished.isEmpty(); }, 20000));
    EXPECT_FALSE(finished[0][0].toBool());
    EXPECT_EQ(finished[0][1].toInt(), c.code);
  }
}

// An empty page still moves the version, here from 0 to 12. It has to be saved so that the next
// start does not ask from 0 again, but the list is the same and there is nothing to announce.
TEST_F(FavoritesTest, RunWithoutRecordsRewritesTheCacheButAnnouncesNothing) {
  peer.setHandler([](const PeerRequest&) { return PeerResponse::envelope(0, page({}, 12, false)); });
  service->loadCache(cachePath);
  QSignalSpy changed(service.get(), &Favorites::changed);
  ASSERT_TRUE(runSync());
  EXPECT_TRUE(changed.isEmpty());
  EXPECT_EQ(cacheObject().value(QStringLiteral("since_version")).toString(), QStringLiteral("12"));
}

TEST_F(FavoritesTest, ApplyRulesFollowVersions) {
  // Known since 10: an unknown id at 10 is old news, at 11 it is new; a lower version of a known id
  // is ignored and the same version applies again.
  peer.setHandler([](const PeerRequest& r) {
    if (queryValue(r, "since_version") == "0")
      return PeerResponse::envelope(0, page({favoriteJson("k", 5, 1, QStringLiteral("first"))}, 10, false));
    return PeerResponse::envelope(0, page({favoriteJson("old", 10), favoriteJson("new", 11),
                                           favoriteJson("k", 4, 1, QStringLiteral("lower")),
                                           favoriteJson("gone", 12, 1, QString(), true)},
                                          12, false));
  });
  // Leaves k at version 5 and the service at version 10, the state the second page is judged
  // against.
  ASSERT_TRUE(runSync());
  QSignalSpy changed(service.get(), &Favorites::changed);
  ASSERT_TRUE(runSync());
  QStringList ids;
  for (const FavoriteItem& item : service->items()) ids.append(item.id);
  // Sorted by id so that the check is about which records survived and not about their place in
  // the list. The deletion of the unknown id "gone" must leave no trace.
  ids.sort();
  EXPECT_EQ(ids, (QStringList{QStringLiteral("k"), QStringLiteral("new")}));
  // Finds k at whichever end of the two-item list it stands. Its text must still be "first", which
  // shows that the record at version 4 did not overwrite the one at version 5.
  EXPECT_EQ(favoriteSearchText(service->items().constLast().id == QStringLiteral("k") ? service->items().constLast()
                                                                                      : service->items().constFirst()),
            QStringLiteral("first"));
  EXPECT_EQ(changed.size(), 1);
}

TEST_F(FavoritesTest, CacheIsReadBackAndTheNextRequestStartsFromIt) {
  {
    // The inner block closes the file before loadCache() is called, so the read sees the whole
    // text and not a part still in the buffer.
    QFile file(cachePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"since_version\":\"9\",\"items\":[" + favoriteJson("c", 5) + "]}");
  }
  QSignalSpy changed(service.get(), &Favorites::changed);
  service->loadCache(cachePath);
  // loadCache() only starts the read; items and version are there once isReadingCache() turns
  // false.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !service->isReadingCache(); }));
  EXPECT_EQ(changed.size(), 1);
  ASSERT_EQ(service->items().size(), 1);
  EXPECT_EQ(service->sinceVersion(), 9);
  peer.setHandler([](const PeerRequest&) { return PeerResponse::envelope(0, page({}, 9, false)); });
  ASSERT_TRUE(runSync());
  EXPECT_EQ(queryValue(pageRequests().constFirst(), "since_version"), "9");
  // Lets the write caused by the run finish first. Otherwise it could land after the bad content
  // written below and replace it.
  ASSERT_TRUE(service->waitForCacheWrite());

  // A file that is not an object loads nothing; a later save still goes to the path.
  QFile bad(cachePath);
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("[1,2]");
  bad.close();
  Favorites other(*api);
  QSignalSpy otherChanged(&other, &Favorites::changed);
  other.loadCache(cachePath);
  ASSERT_TRUE(TestPeer::waitFor([&] { return !other.isReadingCache(); }));
  EXPECT_TRUE(otherChanged.isEmpty());
  EXPECT_EQ(other.sinceVersion(), 0);
}

// The cache grows with the list: the GUI thread neither reads nor parses it, and a run asked for
// meanwhile starts from the cache's version once the cache is in.
TEST_F(FavoritesTest, TheCacheIsReadOffTheGuiThreadAndARunWaitsForIt) {
  {
    QFile file(cachePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"since_version\":\"9\",\"items\":[" + favoriteJson("c", 5) + "]}");
  }
  std::vector<std::function<void()>> held;
  // Keeps the jobs instead of running them, so the read stays unfinished for as long as the test
  // needs.
  service->setPoolRunner([&held](std::function<void()> job) { held.push_back(std::move(job)); });
  peer.setHandler([](const PeerRequest&) { return PeerResponse::envelope(0, page({}, 9, false)); });
  QSignalSpy changed(service.get(), &Favorites::changed);
  QSignalSpy finished(service.get(), &Favorites::finished);
  service->loadCache(cachePath);
  EXPECT_EQ(held.size(), 1u);
  EXPECT_TRUE(service->items().isEmpty());
  service->sync();
  // Gives a request sent too early time to reach the peer, so that the empty list below means the
  // run is really waiting.
  settle();
  EXPECT_TRUE(pageRequests().isEmpty());
  // Only now is the file read. The waiting run then starts by itself, from version 9.
  for (const std::function<void()>& job : held) job();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !finished.isEmpty(); }));
  EXPECT_EQ(service->items().size(), 1);
  EXPECT_EQ(changed.size(), 1);
  ASSERT_EQ(pageRequests().size(), 1);
  EXPECT_EQ(queryValue(pageRequests().constFirst(), "since_version"), "9");
}

// Cleared while the cache is read: the late read brings nothing back, and a run asked for meanwhile
// still runs, from the start.
TEST_F(FavoritesTest, ClearingWhileTheCacheIsReadDropsTheRead) {
  {
    QFile file(cachePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"since_version\":\"9\",\"items\":[" + favoriteJson("c", 5) + "]}");
  }
  std::vector<std::function<void()>> held;
  service->setPoolRunner([&held](std::function<void()> job) { held.push_back(std::move(job)); });
  peer.setHandler([](const PeerRequest&) { return PeerResponse::envelope(0, page({}, 3, false)); });
  QSignalSpy finished(service.get(), &Favorites::finished);
  service->loadCache(cachePath);
  // Asked for while the read is held back, so this run is still waiting when clear() comes.
  service->sync();
  service->clear();
  // The read counts as over at once, although its job has not run yet.
  EXPECT_FALSE(service->isReadingCache());
  // The late job still reads a valid file with record c at version 9. Neither may show up: the
  // final version is 3, taken from the page, and the request asks from 0.
  for (const std::function<void()>& job : held) job();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !finished.isEmpty(); }));
  settle();
  EXPECT_TRUE(service->items().isEmpty());
  EXPECT_EQ(service->sinceVersion(), 3);
  ASSERT_EQ(pageRequests().size(), 1);
  EXPECT_EQ(queryValue(pageRequests().constFirst(), "since_version"), "0");
}

// A favourite the user removes while the cache is still read stays removed when the cache's
// records come in after the removal.
TEST_F(FavoritesTest, AFavouriteRemovedWhileTheCacheIsReadStaysRemoved) {
  {
    QFile file(cachePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"since_version\":\"9\",\"items\":[" + favoriteJson("gone", 5) + "," + favoriteJson("kept", 6) + "]}");
  }
  std::vector<std::function<void()>> held;
  service->setPoolRunner([&held](std::function<void()> job) { held.push_back(std::move(job)); });
  peer.route("DELETE", "/v1/favorites/gone", PeerResponse::envelope(0));
  service->loadCache(cachePath);
  // 99 stands for "not called yet", here and in the tests below; the wait ends when the callback
  // replaces it.
  int code = 99;
  // The removal does not wait for the read: its reply is in before the held job has run.
  service->remove(QStringLiteral("gone"), [&](int cd) { code = cd; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != 99; }));
  EXPECT_EQ(code, 0);
  for (const std::function<void()>& job : held) job();
  ASSERT_TRUE(TestPeer::waitFor([&] { return !service->isReadingCache(); }));
  settle();
  QStringList ids;
  for (const FavoriteItem& item : service->items()) ids.append(item.id);
  // Only the removed id is held back; the other record of the same file comes in as usual.
  EXPECT_EQ(ids, QStringList{QStringLiteral("kept")});
}

TEST_F(FavoritesTest, SearchMatchesEveryWordInTextOrTagsAndTagsExactly) {
  auto item = [](const QString& id, qint64 created, const QString& text, const QStringList& tags) {
    FavoriteItem f;
    f.id = id;
    f.createdMs = created;
    // The text sits two levels deep, message.text.text, the same shape favoriteJson() gives a
    // record.
    f.message.insert(QStringLiteral("text"), QJsonObject{{QStringLiteral("text"), text}});
    f.tags = tags;
    return f;
  };
  const QList<FavoriteItem> list = {item(QStringLiteral("1"), 1, QStringLiteral("Holiday Photos"), {QStringLiteral("Trip")}),
                                    item(QStringLiteral("2"), 2, QStringLiteral("holiday plan"), {}),
                                    item(QStringLiteral("3"), 3, QStringLiteral("other"), {QStringLiteral("trip")})};
  auto ids = [](const QList<FavoriteItem>& found) {
    QStringList out;
    for (const FavoriteItem& f : found) out.append(f.id);
    return out;
  };
  // The query is split on runs of spaces and compared without case. Item 1 has "holiday" in its
  // text and "trip" as a tag; item 2 lacks "trip" and item 3 lacks "holiday".
  EXPECT_EQ(ids(Favorites::search(list, QStringLiteral("  HOLIDAY   trip  "), QString())), QStringList{QStringLiteral("1")});
  // With neither words nor tag everything matches, newest first, although the input was oldest
  // first.
  EXPECT_EQ(ids(Favorites::search(list, QString(), QString())),
            (QStringList{QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1")}));
  // Unlike the words, the tag filter respects case: item 1 is tagged "Trip" and stays out.
  EXPECT_EQ(ids(Favorites::search(list, QString(), QStringLiteral("trip"))), QStringList{QStringLiteral("3")});
}

TEST_F(FavoritesTest, AllTagsAreDistinctAndOrderedWithoutCase) {
  peer.setHandler([](const PeerRequest&) {
    QJsonObject o = QJsonDocument::fromJson(favoriteJson("t", 1)).object();
    o.insert(QStringLiteral("tags"), QJsonArray{QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("b")});
    return PeerResponse::envelope(0, page({QJsonDocument(o).toJson(QJsonDocument::Compact)}, 1, false));
  });
  ASSERT_TRUE(runSync());
  const QStringList tags = service->allTags();
  // Of b, A, a and b only the repeated b goes. A and a differ in case and both stay, which makes
  // three.
  ASSERT_EQ(tags.size(), 3);
  // Only the last place is checked, as A and a are equal without case and this test does not fix
  // which of them comes first.
  EXPECT_EQ(tags.at(2), QStringLiteral("b"));
}

TEST_F(FavoritesTest, ClearEmptiesAndStartsOverFromVersionZero) {
  peer.setHandler([](const PeerRequest&) { return PeerResponse::envelope(0, page({favoriteJson("a", 3)}, 3, false)); });
  ASSERT_TRUE(runSync());
  QSignalSpy changed(service.get(), &Favorites::changed);
  // Signals at once, with no event loop turn in between: changed is counted right after the call.
  service->clear();
  EXPECT_EQ(changed.size(), 1);
  EXPECT_TRUE(service->items().isEmpty());
  peer.clearRequests();
  ASSERT_TRUE(runSync());
  EXPECT_EQ(queryValue(pageRequests().constFirst(), "since_version"), "0");
}

// ---- writes ----

TEST_F(FavoritesTest, AddReportsCreatedAndAppliesTheReturnedFavourite) {
  struct Case {
    QByteArray data;
    bool created;
  };
  // The first answer has no created key, which counts as created; only an explicit false says that
  // the favourite was there before.
  const QList<Case> cases = {{"{\"favorite\":" + favoriteJson("n1", 2) + "}", true},
                             {"{\"favorite\":" + favoriteJson("n2", 3) + ",\"created\":false}", false}};
  service->loadCache(cachePath);
  for (const Case& c : cases) {
    peer.route("POST", "/v1/favorites", PeerResponse::envelope(0, c.data));
    QSignalSpy changed(service.get(), &Favorites::changed);
    int code = 99;
    // Starts as the opposite of what is expected, so the check passes only if the callback really
    // set it.
    bool created = !c.created;
    service->add(QStringLiteral("s_1_2"), 42, [&](int cd, bool cr) {
      code = cd;
      created = cr;
    });
    ASSERT_TRUE(TestPeer::waitFor([&] { return code != 99; }));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(created, c.created);
    EXPECT_EQ(changed.size(), 1);
  }
  const PeerRequest sent = realRequests().constLast();
  // The sequence number goes out as the string "42", although it is passed in as a number.
  EXPECT_EQ(QJsonDocument::fromJson(sent.body).object(),
            (QJsonObject{{QStringLiteral("conv_id"), QStringLiteral("s_1_2")}, {QStringLiteral("seq"), QStringLiteral("42")}}));
  EXPECT_EQ(service->items().size(), 2);
  EXPECT_EQ(cacheObject().value(QStringLiteral("items")).toArray().size(), 2);
}

TEST_F(FavoritesTest, MergedAddClipsTitleAndNamesToSixtyFourCodePoints) {
  peer.route("POST", "/v1/favorites/merged", PeerResponse::envelope(0, "{}"));
  // 63 letters then an emoji (two UTF-16 units) is 64 code points; the rest is cut.
  const QString title = QStringLiteral("  ") + QString(63, u'x') + QStringLiteral("\U0001F600tail  ");
  // A name is trimmed like the title. One that is not a string is sent as an empty string under
  // its key instead of being left out.
  QJsonObject names{{QStringLiteral("1"), QStringLiteral(" Ann ")}, {QStringLiteral("2"), 7}};
  int code = 99;
  service->addMerged(QStringLiteral("g_7"), {9, 3}, title, names, [&](int c, bool) { code = c; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != 99; }));
  const QJsonObject body = QJsonDocument::fromJson(realRequests().constLast().body).object();
  EXPECT_EQ(body.value(QStringLiteral("title")).toString(), QString(63, u'x') + QStringLiteral("\U0001F600"));
  // The sequence numbers keep the caller's order, 9 before 3, and travel as strings.
  EXPECT_EQ(body.value(QStringLiteral("seqs")).toArray(), (QJsonArray{QStringLiteral("9"), QStringLiteral("3")}));
  EXPECT_EQ(body.value(QStringLiteral("sender_names")).toObject(),
            (QJsonObject{{QStringLiteral("1"), QStringLiteral("Ann")}, {QStringLiteral("2"), QString()}}));
}

TEST_F(FavoritesTest, TagsAreNormalisedOrRefusedBeforeAnyRequest) {
  QStringList twenty;
  QStringList twentyOne;
  for (int i = 0; i < 21; ++i) {
    // 31 equal letters and a digit make exactly 32 code points, the longest tag accepted. The
    // letter changes with i, so the twenty tags are all different and none is dropped as a repeat.
    const QString tag = QString(31, QChar(u'a' + i % 26)) + QString::number(i % 10);
    if (i < 20) twenty.append(tag);
    // Short tags, so that their number is the only thing that can get this list refused.
    twentyOne.append(QStringLiteral("t%1").arg(i));
  }
  struct Case {
    const char* name;
    QStringList tags;
    bool sent;
    QJsonArray expected;
  };
  // Trimming comes first, then empty tags and repeats go, with the first occurrence keeping its
  // place. An empty list is sent as well, as an empty array. The last case is 32 letters and an
  // emoji, 33 code points, one too many.
  const QList<Case> cases = {
      {"padding and repeats", {QStringLiteral(" work "), QStringLiteral("work"), QStringLiteral(""), QStringLiteral("home")},
       true, QJsonArray{QStringLiteral("work"), QStringLiteral("home")}},
      {"empty list", {}, true, QJsonArray{}},
      {"twenty of 32", twenty, true, QJsonArray::fromStringList(twenty)},
      {"twenty-one", twentyOne, false, {}},
      {"33 code points", {QString(32, u'z') + QStringLiteral("\U0001F600")}, false, {}},
  };
  peer.setHandler([](const PeerRequest&) { return PeerResponse::envelope(0, "{}"); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer.clearRequests();
    int code = 99;
    service->setTags(QStringLiteral("f1"), c.tags, [&](int cd) { code = cd; });
    if (!c.sent) {
      // Checked without waiting: a refusal reaches the callback before setTags() returns.
      EXPECT_EQ(code, 1001);
      settle();
      EXPECT_TRUE(realRequests().isEmpty());
      continue;
    }
    ASSERT_TRUE(TestPeer::waitFor([&] { return code != 99; }));
    EXPECT_EQ(code, 0);
    const PeerRequest sent = realRequests().constFirst();
    EXPECT_EQ(sent.method, "PATCH");
    EXPECT_EQ(QJsonDocument::fromJson(sent.body).object().value(QStringLiteral("tags")).toArray(), c.expected);
  }
}

TEST_F(FavoritesTest, RemoveCountsAMissingFavouriteAsRemoved) {
  peer.route("GET", "/v1/favorites", PeerResponse::envelope(0, page({favoriteJson("r", 3)}, 3, false)));
  ASSERT_TRUE(runSync());
  struct Case {
    QString id;
    int serverCode;
    int expected;
    int changes;
  };
  // The order matters. The 5001 is passed on and leaves r in the list, so that the 1005 after it
  // still finds something to remove: it is reported as 0 with one changed. For an id the list
  // never held, the same 1005 also gives 0 but changes nothing.
  const QList<Case> cases = {{QStringLiteral("r"), 2001 + 3000, 5001, 0},
                             {QStringLiteral("r"), 1005, 0, 1},
                             {QStringLiteral("unknown"), 1005, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serverCode);
    peer.route("DELETE", "/v1/favorites/" + c.id.toUtf8(), PeerResponse::envelope(c.serverCode));
    QSignalSpy changed(service.get(), &Favorites::changed);
    int code = 99;
    service->remove(c.id, [&](int cd) { code = cd; });
    ASSERT_TRUE(TestPeer::waitFor([&] { return code != 99; }));
    EXPECT_EQ(code, c.expected);
    EXPECT_EQ(changed.size(), c.changes);
  }
  EXPECT_TRUE(service->items().isEmpty());
}

TEST_F(FavoritesTest, IdsReachTheServerAsOneEncodedSegmentAndDotsAreRefused) {
  peer.setHandler([](const PeerRequest&) { return PeerResponse::envelope(0, "{}"); });
  struct Case {
    QString id;
    QByteArray path;
  };
  // A plain slash would split the id into two path segments and address something else, so it has
  // to arrive as %2F. The peer's path is compared in its encoded form.
  const QList<Case> cases = {{QStringLiteral("a/b"), "/v1/favorites/a%2Fb"}, {QStringLiteral("a b"), "/v1/favorites/a%20b"}};
  for (const Case& c : cases) {
    peer.clearRequests();
    int code = 99;
    service->remove(c.id, [&](int cd) { code = cd; });
    ASSERT_TRUE(TestPeer::waitFor([&] { return code != 99; }));
    EXPECT_EQ(realRequests().constFirst().path, c.path);
  }
  // ".." would fold the path onto the list itself: the client refuses it without sending.
  peer.clearRequests();
  int code = 99;
  service->remove(QStringLiteral(".."), [&](int cd) { code = cd; });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != 99; }));
  EXPECT_EQ(code, 1001);
  settle();
  EXPECT_TRUE(realRequests().isEmpty());
}

TEST_F(FavoritesTest, ToNoteReturnsTheNoteIdWithoutTouchingTheTable) {
  // The answer carries the note's id as a number; the callback gets it as the string "77".
  peer.route("POST", "/v1/favorites/f9/to-note", PeerResponse::envelope(0, R"({"note":{"id":77}})"));
  QSignalSpy changed(service.get(), &Favorites::changed);
  QString noteId;
  int code = 99;
  service->toNote(QStringLiteral("f9"), QStringLiteral("cid"), [&](int c, const QString& id) {
    code = c;
    noteId = id;
  });
  ASSERT_TRUE(TestPeer::waitFor([&] { return code != 99; }));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(noteId, QStringLiteral("77"));
  EXPECT_EQ(QJsonDocument::fromJson(realRequests().constLast().body).object().value(QStringLiteral("client_id")).toString(),
            QStringLiteral("cid"));
  EXPECT_TRUE(changed.isEmpty());
}

TEST_F(FavoritesTest, FetchMessageAsksJustBelowTheVersionAndChecksTheAnswer) {
  struct Case {
    const char* name;
    QByteArray data;
    QByteArray expected;
  };
  // The length is given explicitly: two leading bytes and the seven letters of "payload" make 9.
  const QByteArray pb = QByteArray("\x08\x01payload", 9);
  const QByteArray b64 = pb.toBase64();
  // Bytes are handed over only if the answer holds the record asked for and it is not deleted. In
  // the other cases the callback still runs, with empty bytes.
  const QList<Case> cases = {
      {"own favourite", R"({"favorites":[{"id":"f1","message_pb":")" + b64 + R"("}]})", pb},
      {"another favourite", R"({"favorites":[{"id":"f2","message_pb":")" + b64 + R"("}]})", {}},
      {"deleted", R"({"favorites":[{"id":"f1","deleted":true,"message_pb":")" + b64 + R"("}]})", {}},
      {"empty", R"({"favorites":[]})", {}},
  };
  FavoriteItem item;
  item.id = QStringLiteral("f1");
  // The list answers with what is newer than since_version, so a record at version 1 is asked for
  // with 0, one below its own.
  item.version = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    peer.route("GET", "/v1/favorites", PeerResponse::envelope(0, c.data));
    // Drops the requests of the case before, so that constFirst() below is the one this case sent.
    peer.clearRequests();
    bool called = false;
    QByteArray got;
    service->fetchMessagePb(item, [&](const QByteArray& bytes) {
      called = true;
      got = bytes;
    });
    ASSERT_TRUE(TestPeer::waitFor([&] { return called; }));
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(queryValue(realRequests().constFirst(), "since_version"), "0");
    EXPECT_EQ(queryValue(realRequests().constFirst(), "format"), "pb");
  }
  // Version 0 cannot be asked for: empty at once, nothing sent.
  item.version = 0;
  peer.clearRequests();
  bool called = false;
  service->fetchMessagePb(item, [&](const QByteArray& bytes) {
    called = true;
    EXPECT_TRUE(bytes.isEmpty());
  });
  // No wait before this check: the callback has to run inside the call itself.
  EXPECT_TRUE(called);
  settle();
  EXPECT_TRUE(realRequests().isEmpty());
}

TEST_F(FavoritesTest, LateRepliesReachNoCallbackButTheMessageFetch) {
  PeerResponse slow = PeerResponse::envelope(0, R"({"favorites":[{"id":"f1","message_pb":"AA=="}]})");
  // Long enough for the service to be destroyed below while both requests are still without an
  // answer.
  slow.delayMs = 100;
  peer.setHandler([slow](const PeerRequest&) { return slow; });
  bool added = false;
  bool fetched = false;
  FavoriteItem item;
  item.id = QStringLiteral("f1");
  item.version = 2;
  service->add(QStringLiteral("s_1_2"), 1, [&](int, bool) { added = true; });
  service->fetchMessagePb(item, [&](const QByteArray&) { fetched = true; });
  // Destroyed with two requests open. The add callback must never run after this, while the
  // message fetch still has to report to its caller.
  service.reset();
  ASSERT_TRUE(TestPeer::waitFor([&] { return fetched; }));
  // Waits for the reply to the add as well. Without this, added could be checked before that reply
  // had any chance to set it.
  ASSERT_TRUE(waitReplies(2));
  EXPECT_FALSE(added);
}

}  // namespace
}  // namespace pellumo::desktop::test
