// Sync passes against the local test peer: paging, cursors, failures, generations, follow-ups.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QSignalSpy>
#include <QUrlQuery>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

#include "desktop/host/api_result.h"
#include "desktop/main/conversation_sync.h"
#include "tests/desktop/main/main_test_support.h"

namespace pellumo::desktop::testing {
namespace {

// Runs whole sync passes of ConversationSync against a local test peer and checks the requests,
// the book of entries, the rows made from it and the updated and failed signals. conv() and page()
// write the JSON of list answers, and servePages() picks an answer by the request's since_version,
// so a test lays out a pass as a chain of cursors. refresh() starts a pass and waitPassEnd() runs
// events until it has ended with a signal. The book stays as it was until the last page is in, so
// a pass that fails or is reset leaves nothing behind. Long pages go through a runner that tests
// can hold back, and large passes are merged and ordered over several event-loop turns.
QByteArray conv(const char* id, int version, qint64 timeMs = 1000) {
  return QStringLiteral(R"({"conv_id":"%1","conv_type":1,"version":%2,"last_message":{"sender_id":"5","send_time_ms":%3,"text":{"text":"hi %1"}}})")
      .arg(QLatin1String(id))
      .arg(version)
      .arg(timeMs)
      .toUtf8();
}

// The cursor is put in as raw JSON, so a caller can pass 4, a quoted "9" or a bad value such as
// 2.5. An empty one leaves the member out.
QByteArray page(const QList<QByteArray>& conversations, bool hasMore, const QByteArray& next) {
  QByteArray out = "{\"conversations\":[";
  for (qsizetype i = 0; i < conversations.size(); ++i) out += (i > 0 ? "," : "") + conversations[i];
  out += "],\"has_more\":" + QByteArray(hasMore ? "true" : "false");
  if (!next.isEmpty()) out += ",\"next_since_version\":" + next;
  return out + "}";
}

// A page long enough to be read away from the GUI thread.
QByteArray longPage(const QList<QByteArray>& conversations, bool hasMore, const QByteArray& next) {
  QByteArray out = page(conversations, hasMore, next);
  // Goes in right after the opening brace, and its trailing comma joins it to the first member, so
  // the page stays valid JSON. The padding alone has kReadAwayBytes characters, which puts the
  // whole page above that size.
  out.insert(1, "\"pad\":\"" + QByteArray(ConversationSync::kReadAwayBytes, 'x') + "\",");
  return out;
}

// Runs a held page reading on a thread of its own, as the pool would.
void runAway(std::vector<std::function<void()>>& held) {
  // Exactly one reading may be waiting. A failed check leaves only this helper, not the test that
  // called it.
  ASSERT_EQ(held.size(), 1u);
  std::thread reader(std::move(held.front()));
  held.clear();
  // The reading has finished when this returns, but the caller still has to run events to see the
  // pass go on.
  reader.join();
}

QString queryValue(const PeerRequest& request, const QString& name) {
  return QUrlQuery(QString::fromUtf8(request.query)).queryItemValue(name);
}

class ConversationSyncTest : public PeerTest {
 protected:
  // The spies are attached before a test makes its first call, so they also count the updated
  // signal that reset() sends.
  void SetUp() override {
    PeerTest::SetUp();
    sync = std::make_unique<ConversationSync>(*api, english(), nullptr);
    updates = std::make_unique<QSignalSpy>(sync.get(), &ConversationSync::updated);
    failures = std::make_unique<QSignalSpy>(sync.get(), &ConversationSync::failed);
  }

  // Answers pages by their since_version from a table; unknown cursors get an empty last page.
  void servePages(const QHash<QString, PeerResponse>& bySince) {
    // The handler holds its own copy of the table, so callers can pass a temporary, and a later
    // call replaces all earlier answers.
    peer.setHandler([bySince](const PeerRequest& request) {
      const QString since = queryValue(request, QStringLiteral("since_version"));
      return bySince.value(since, ok(page({}, false, {})));
    });
  }

  // Counts signals from the moment it is called: call it after refresh() and before events run, or
  // a signal already sent is missed and the wait runs out. The signal that reset() sends before
  // refresh() is not taken for the end of the pass.
  bool waitPassEnd() {
    const qsizetype before = updates->size() + failures->size();
    return TestPeer::waitFor([&] { return !sync->isSyncing() && updates->size() + failures->size() > before; });
  }

  QList<PeerRequest> pageRequests() const { return peer.requestsTo("/v1/conversations"); }

  // Declared before the spies, so it outlives them when the fixture is destroyed.
  std::unique_ptr<ConversationSync> sync;
  std::unique_ptr<QSignalSpy> updates;
  std::unique_ptr<QSignalSpy> failures;
};

// A pass that starts at 0 asks for its later pages with full=1. The cursor may be a number (4) or
// a string ("9"), and both go into the next request the same way.
TEST_F(ConversationSyncTest, FullPassPagesWithFullFlagAfterTheFirstPage) {
  servePages({{"0", ok(page({conv("s_1", 3), conv("s_2", 4)}, true, "4"))},
              {"4", ok(page({conv("g_3", 9)}, true, "\"9\""))},
              {"9", ok(page({conv("c_4", 11)}, false, {}))}});
  sync->refresh();
  ASSERT_TRUE(waitPassEnd());

  const QList<PeerRequest> requests = pageRequests();
  ASSERT_EQ(requests.size(), 3);
  EXPECT_EQ(requests[0].target, "/v1/conversations?since_version=0");
  EXPECT_EQ(requests[1].target, "/v1/conversations?since_version=4&full=1");
  EXPECT_EQ(requests[2].target, "/v1/conversations?since_version=9&full=1");
  EXPECT_EQ(updates->size(), 1);
  EXPECT_EQ(failures->size(), 0);
  EXPECT_EQ(sync->book().entries.size(), 4u);
  // The last page has no cursor, so the 11 comes from the version of c_4 itself.
  EXPECT_EQ(sync->book().maxVersion, 11);
  EXPECT_TRUE(sync->isListApplied());
}

// The first pass leaves the book at version 7, taken from s_1, and the second starts there. Its
// next page is asked for without full=1, as this pass did not begin at 0.
TEST_F(ConversationSyncTest, DeltaPassStartsAtTheBookVersionWithoutFullFlag) {
  servePages({{"0", ok(page({conv("s_1", 7)}, false, {}))}});
  sync->refresh();
  ASSERT_TRUE(waitPassEnd());
  servePages({{"7", ok(page({conv("s_1", 8, 5000)}, true, "8"))}, {"8", ok(page({conv("s_2", 9)}, false, {}))}});
  peer.clearRequests();
  sync->refresh();
  ASSERT_TRUE(waitPassEnd());

  const QList<PeerRequest> requests = pageRequests();
  ASSERT_EQ(requests.size(), 2);
  EXPECT_EQ(requests[0].target, "/v1/conversations?since_version=7");
  EXPECT_EQ(requests[1].target, "/v1/conversations?since_version=8");
  // Version 8 of s_1 replaces the entry with version 7, so the time is now 5000 and the book holds
  // two entries, not three.
  EXPECT_EQ(sync->book().find("s_1")->lastMessage.sendTimeMs, 5000);
  EXPECT_EQ(sync->book().entries.size(), 2u);
}

// While has_more is true, the next cursor must be a whole number above the one just asked for.
// After 0, the values 0, -4 and 2.5 all fail, as does a missing one.
TEST_F(ConversationSyncTest, MalformedPagesAndStuckCursorsFailWith1003) {
  struct Case {
    const char* name;
    QByteArray data;
  };
  const QList<Case> cases = {
      {"cursor does not advance", page({conv("s_1", 3)}, true, "0")},
      {"cursor goes back", page({conv("s_1", 3)}, true, "-4")},
      {"cursor missing while more", page({conv("s_1", 3)}, true, {})},
      {"cursor not integral", page({conv("s_1", 3)}, true, "2.5")},
      {"no conversations array", R"({"has_more":false})"},
      {"has_more not boolean", R"({"conversations":[],"has_more":"yes"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Brings the next pass back to since_version 0, the only cursor the table below answers with
    // the case's page.
    sync->reset();
    failures->clear();
    servePages({{"0", ok(c.data)}});
    sync->refresh();
    ASSERT_TRUE(waitPassEnd());
    ASSERT_EQ(failures->size(), 1);
    // The first argument tells a network failure (true) from an answer that was refused (false);
    // the second is the code.
    EXPECT_EQ(failures->at(0).at(0).toBool(), false);
    EXPECT_EQ(failures->at(0).at(1).toInt(), 1003);
    // The s_1 in the first four cases is well formed, but a pass that fails later must not keep
    // it.
    EXPECT_TRUE(sync->book().entries.empty());
  }
}

// A list on one page is read once for its shape and its rows; every odd shape is still taken or
// refused as the full check takes it, and a page too deep for the book's reader is refused.
TEST_F(ConversationSyncTest, OnePageListsAreTakenOrRefusedByTheirShape) {
  struct Case {
    const char* name;
    QByteArray data;
    bool applied;
  };
  // Puts 70 arrays around a single number, so the depth is the only odd thing about that page.
  QByteArray deep = "1";
  for (int i = 0; i < 70; ++i) deep = "[" + deep + "]";
  const QByteArray one = R"({"conv_id":"s_1","conv_type":1,"version":3})";
  const QList<Case> cases = {
      {"has_more false", page({one}, false, {}), true},
      {"has_more false with a cursor", page({one}, false, "9"), true},
      {"has_more absent", "{\"conversations\":[" + one + "]}", true},
      {"empty list", R"({"conversations":[],"has_more":false})", true},
      {"repeated members: the last one counts",
       "{\"conversations\":{},\"has_more\":true,\"conversations\":[" + one + "],\"has_more\":false}", true},
      {"has_more null", "{\"conversations\":[" + one + "],\"has_more\":null}", false},
      {"has_more a number", "{\"conversations\":[" + one + "],\"has_more\":0}", false},
      {"has_more a string", "{\"conversations\":[" + one + "],\"has_more\":\"false\"}", false},
      {"conversations an object", "{\"conversations\":" + one + ",\"has_more\":false}", false},
      {"conversations null", R"({"conversations":null})", false},
      {"data an array", "[" + one + "]", false},
      {"data a number", "7", false},
      {"a member nested too deep for the book", "{\"conversations\":[" + one + "],\"extra\":" + deep + "}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sync->reset();
    failures->clear();
    // Cleared after reset(), whose own signal would otherwise be counted along with the one from
    // the pass.
    updates->clear();
    servePages({{"0", ok(c.data)}});
    sync->refresh();
    ASSERT_TRUE(waitPassEnd());
    if (c.applied) {
      EXPECT_EQ(failures->size(), 0);
      EXPECT_EQ(updates->size(), 1);
      EXPECT_TRUE(sync->isListApplied());
      // The expected size is read off the page text: one entry where s_1 appears, none for the
      // empty list.
      EXPECT_EQ(sync->book().entries.size(), c.data.contains("s_1") ? 1u : 0u);
    } else {
      ASSERT_EQ(failures->size(), 1);
      EXPECT_EQ(failures->at(0).at(1).toInt(), 1003);
      EXPECT_TRUE(sync->book().entries.empty());
      EXPECT_FALSE(sync->isListApplied());
    }
    // One request whatever the outcome: even has_more false with a cursor of 9 does not ask for
    // another page.
    EXPECT_EQ(pageRequests().size(), 1);
    peer.clearRequests();
  }
}

// The first page arrives whole, but its rows wait for the rest of the pass, so losing the second
// page drops them too.
TEST_F(ConversationSyncTest, NetworkErrorOnSecondPageAppliesNothing) {
  servePages({{"0", ok(page({conv("s_1", 3)}, true, "3"))}, {"3", dropped()}});
  sync->refresh();
  ASSERT_TRUE(waitPassEnd());
  ASSERT_EQ(failures->size(), 1);
  EXPECT_TRUE(failures->at(0).at(0).toBool());
  EXPECT_EQ(updates->size(), 0);
  EXPECT_TRUE(sync->book().entries.empty());
  EXPECT_FALSE(sync->isListApplied());

  // The next pass starts from scratch, without the first page's leftovers.
  servePages({{"0", ok(page({conv("s_2", 5)}, false, {}))}});
  // The book is still empty, so this pass asks from 0 again; a kept s_1 would make two entries
  // instead of one.
  sync->refresh();
  ASSERT_TRUE(waitPassEnd());
  EXPECT_EQ(sync->book().entries.size(), 1u);
  EXPECT_NE(sync->book().find("s_2"), nullptr);
}

// The server's own code reaches the signal unchanged, not turned into the 1003 of a malformed
// page, and it does not count as a network failure.
TEST_F(ConversationSyncTest, ServerCodeEndsThePassWithThatCode) {
  servePages({{"0", PeerResponse::envelope(5003)}});
  sync->refresh();
  ASSERT_TRUE(waitPassEnd());
  ASSERT_EQ(failures->size(), 1);
  EXPECT_FALSE(failures->at(0).at(0).toBool());
  EXPECT_EQ(failures->at(0).at(1).toInt(), 5003);
}

TEST_F(ConversationSyncTest, ReplyOfAStaleGenerationIsDroppedAfterReset) {
  servePages({{"0", delayed(ok(page({conv("s_1", 3)}, false, {})), 300)}});
  sync->refresh();
  // The request has to be out before the reset, so that there is an open reply to drop.
  ASSERT_TRUE(TestPeer::waitFor([&] { return pageRequests().size() == 1; }));
  sync->reset();
  EXPECT_EQ(updates->size(), 1);  // the reset itself
  EXPECT_FALSE(sync->isSyncing());
  // The late reply must really have been sent and had time to be handled before its lack of effect
  // proves anything.
  ASSERT_TRUE(waitReplies(1));
  settle();
  EXPECT_TRUE(sync->book().entries.empty());
  EXPECT_EQ(updates->size(), 1);
  EXPECT_EQ(failures->size(), 0);
}

// A long page is read by the page reader, never in the turn that took the answer: the pass waits
// for it (no next request, nothing applied) and still applies its pages in their order.
TEST_F(ConversationSyncTest, LongPagesAreReadAwayFromTheTurnAndApplyInOrder) {
  std::vector<std::function<void()>> held;
  // Keeps the reading instead of running it, so the test decides when a long page is done.
  sync->setPageReadRunner([&held](std::function<void()> job) { held.push_back(std::move(job)); });
  servePages({{"0", ok(longPage({conv("s_1", 3), conv("s_2", 4)}, true, "4"))},
              {"4", ok(page({conv("s_1", 6)}, true, "6"))},
              {"6", ok(longPage({conv("s_1", 8), conv("c_3", 7)}, false, {}))}});
  sync->refresh();
  // The first long page is held after one request. Once it is read, the short page for cursor 4
  // passes without the runner and cursor 6 is asked for, so the second long page is held after
  // three.
  for (const qsizetype requested : {1, 3}) {
    ASSERT_TRUE(TestPeer::waitFor([&held] { return !held.empty(); }));
    // Gives a request sent too early, or rows applied too early, the chance to show up before the
    // checks.
    settle();
    EXPECT_EQ(pageRequests().size(), requested);
    EXPECT_TRUE(sync->book().entries.empty());
    EXPECT_TRUE(sync->isSyncing());
    runAway(held);
  }
  ASSERT_TRUE(waitPassEnd());
  EXPECT_TRUE(held.empty());
  EXPECT_EQ(pageRequests().size(), 3);
  EXPECT_EQ(failures->size(), 0);
  EXPECT_EQ(updates->size(), 1);
  ASSERT_EQ(sync->book().entries.size(), 3u);
  // s_1 comes with versions 3, 6 and 8 on the three pages, and the last one has to stand at the
  // end.
  EXPECT_EQ(sync->book().find("s_1")->version, 8);
  EXPECT_EQ(sync->book().maxVersion, 8);
}

// A pass reset (the account went) or a sync deleted while a long page is read applies nothing.
TEST_F(ConversationSyncTest, APassStoppedWhileALongPageIsReadAppliesNothing) {
  std::vector<std::function<void()>> held;
  sync->setPageReadRunner([&held](std::function<void()> job) { held.push_back(std::move(job)); });
  servePages({{"0", ok(longPage({conv("s_1", 3)}, false, {}))}});
  sync->refresh();
  ASSERT_TRUE(TestPeer::waitFor([&held] { return !held.empty(); }));
  sync->reset();
  // reset() sends an update itself, so the count to compare with is taken after it.
  const qsizetype updatesAfterReset = updates->size();
  // The reset does not take the held job back: it still runs to its end, and its result has to be
  // dropped.
  runAway(held);
  settle();
  EXPECT_TRUE(sync->book().entries.empty());
  EXPECT_FALSE(sync->isSyncing());
  EXPECT_FALSE(sync->isListApplied());
  EXPECT_EQ(updates->size(), updatesAfterReset);
  EXPECT_EQ(failures->size(), 0);
  EXPECT_EQ(pageRequests().size(), 1);

  sync->refresh();
  ASSERT_TRUE(TestPeer::waitFor([&held] { return !held.empty(); }));
  updates.reset();
  failures.reset();
  // The job is still held while the sync is deleted, so the reading that runs next must do without
  // it.
  sync.reset();
  runAway(held);
  settle();
  // One request for each of the two refresh() calls, and none from the readings that ended too
  // late.
  EXPECT_EQ(pageRequests().size(), 2);
}

// The first call starts a pass, and the two made during it are folded into one more. That one
// starts at version 3, where the first pass left the book.
TEST_F(ConversationSyncTest, RefreshesDuringAPassGiveExactlyOneFollowUp) {
  servePages({{"0", delayed(ok(page({conv("s_1", 3)}, false, {})), 200)},
              {"3", ok(page({conv("s_2", 4)}, false, {}))}});
  sync->refresh();
  sync->refresh();
  sync->refresh();
  ASSERT_TRUE(TestPeer::waitFor([&] { return updates->size() == 2 && !sync->isSyncing(); }));
  // Two updates are in already; this leaves time for a third pass, which would be one too many.
  settle();
  const QList<PeerRequest> requests = pageRequests();
  ASSERT_EQ(requests.size(), 2);
  EXPECT_EQ(requests[1].target, "/v1/conversations?since_version=3");
  EXPECT_EQ(sync->book().entries.size(), 2u);
}

TEST_F(ConversationSyncTest, EndlessPassStopsAfterThePageLimit) {
  peer.setHandler([](const PeerRequest& request) {
    const qint64 since = queryValue(request, QStringLiteral("since_version")).toLongLong();
    // Each answer moves the cursor up by one and promises more, so the cursor check is satisfied
    // and only the page limit can end the pass.
    return ok(page({conv("s_1", int(since + 1))}, true, QByteArray::number(since + 1)));
  });
  sync->refresh();
  // Waits longer than usual, as the pages up to the limit are fetched one after the other.
  ASSERT_TRUE(TestPeer::waitFor([&] { return failures->size() == 1; }, 60000));
  EXPECT_EQ(failures->at(0).at(1).toInt(), 1003);
  EXPECT_EQ(pageRequests().size(), ConversationSync::kMaxPagesPerPass);
  EXPECT_TRUE(sync->book().entries.empty());
  EXPECT_FALSE(sync->isSyncing());
}

// Only g_1 keeps a name: g_2 is a group whose reason is "left", and s_3 has the right reason but
// conversation type 1. The 5 stored with the name is the version of the removal.
TEST_F(ConversationSyncTest, RemovalNamesFollowTheKeptConversation) {
  servePages({{"0", ok(page({R"({"conv_id":"g_1","conv_type":2,"version":5,"removed":true,"removed_reason":"removed","removed_name":"Hikers","removed_avatar_file_id":"av"})",
                              R"({"conv_id":"g_2","conv_type":2,"version":6,"removed":true,"removed_reason":"left","removed_name":"Gone"})",
                              R"({"conv_id":"s_3","conv_type":1,"version":7,"removed":true,"removed_reason":"removed","removed_name":"Nope"})"},
                             false, {}))}});
  sync->refresh();
  ASSERT_TRUE(waitPassEnd());
  EXPECT_EQ(sync->removalNames().size(), 1);
  EXPECT_EQ(sync->removalNames().value(QStringLiteral("g_1")), (RemovalName{QStringLiteral("Hikers"), QStringLiteral("av"), 5}));
  EXPECT_EQ(sync->titleFor(QStringLiteral("g_1")), QStringLiteral("Hikers"));

  // The user is back in the group: the name goes.
  servePages({{"7", ok(page({R"({"conv_id":"g_1","conv_type":2,"version":8})"}, false, {}))}});
  sync->refresh();
  ASSERT_TRUE(waitPassEnd());
  EXPECT_TRUE(sync->removalNames().isEmpty());
}

TEST_F(ConversationSyncTest, LocalPreviewsChangeRowsButNeverTheBook) {
  servePages({{"0", ok(page({conv("s_1", 3, 1000), conv("s_2", 4, 2000)}, false, {}))}});
  sync->refresh();
  ASSERT_TRUE(waitPassEnd());
  updates->clear();

  ConversationSync::PreviewMap previews;
  // A local preview counts only if it is newer than the server's last message: 3000 beats 1000 for
  // s_1, while 1500 loses to 2000 for s_2, whose status 2 is then ignored as well.
  previews["s_1"] = ConvPreview{"", "pending text", "9", {}, 3000, 0};
  previews["s_2"] = ConvPreview{"", "older", "9", {}, 1500, 2};
  // Setting the provider already makes the rows again and sends one update. It reads the test's
  // map by reference, so later edits show only after refreshPreviews().
  sync->setPreviewProvider([&previews] { return previews; });
  EXPECT_EQ(updates->size(), 1);

  const QList<ConversationItem> rows = sync->items();
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0].id, QStringLiteral("s_1"));  // moved up by its newer local message
  EXPECT_EQ(rows[0].preview, QStringLiteral("pending text"));
  EXPECT_EQ(rows[0].send_state, 0);
  EXPECT_EQ(rows[1].preview, QStringLiteral("hi s_2"));  // older than the server's last message
  EXPECT_EQ(rows[1].send_state, 1);
  EXPECT_EQ(sync->book().find("s_1")->lastMessage.text, "hi s_1");

  // A changed status is enough for an update, even with the same text and time.
  previews["s_1"].status = 2;
  sync->refreshPreviews();
  EXPECT_EQ(updates->size(), 2);
  EXPECT_EQ(sync->items()[0].send_state, 2);
  sync->refreshPreviews();  // nothing changed
  EXPECT_EQ(updates->size(), 2);
  previews["s_1"].senderId = "10";  // sender and arguments are not compared
  sync->refreshPreviews();
  EXPECT_EQ(updates->size(), 2);
}

// A pass of many pages is merged a page per event-loop turn, its rows made a slice per turn after
// that, and shown once, in the list's order: no turn grows with the whole list.
TEST_F(ConversationSyncTest, APassOfManyPagesIsMergedASliceOfAPagePerTurn) {
  constexpr int kPages = 4;
  constexpr int kPerPage = 3000;
  QHash<QString, PeerResponse> pages;
  for (int p = 0; p < kPages; ++p) {
    QList<QByteArray> conversations;
    // Versions run one ahead of the index, so page 0 holds 1 to 3000 and its cursor, 3000, is the
    // highest version on it.
    for (int i = p * kPerPage; i < (p + 1) * kPerPage; ++i) {
      const QByteArray id = "s_" + QByteArray::number(i) + "_1";
      // Scatters the times so that list order differs from arrival order: indexes 0, 1 and 2 get
      // 1000, 3919 and 1838. The values repeat after 5000 rows, so rows with equal times are
      // compared as well.
      conversations.append(conv(id.constData(), i + 1, 1000 + (i * 7919) % 5000));
    }
    const bool more = p + 1 < kPages;
    pages.insert(QString::number(p * kPerPage), ok(page(conversations, more, more ? QByteArray::number((p + 1) * kPerPage) : QByteArray())));
  }
  servePages(pages);
  sync->refresh();
  // From the turn that took the last page on, each turn merges a slice of a page at most: measured turn by
  // turn from the start (a wait that ran several turns between its looks would add them up).
  QElapsedTimer waited;
  waited.start();
  size_t most = 0;
  // Ends with the first turn that puts entries into the book, whose size at that point is the
  // first slice.
  while (sync->book().entries.empty() && sync->isSyncing()) {
    ASSERT_LT(waited.elapsed(), 30000);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    most = sync->book().entries.size();
  }
  // The pass still counts as running while its rows are made, so this covers the remaining merging
  // and ends once the list has been shown.
  while (sync->isSyncing()) {
    const size_t before = sync->book().entries.size();
    QCoreApplication::processEvents();
    most = std::max(most, sync->book().entries.size() - before);
  }
  // A page has to be larger than a slice, or the limit below would also hold for merging a whole
  // page at once.
  static_assert(kPerPage > ConversationSync::kItemsPerTurn);
  EXPECT_LE(most, ConversationSync::kItemsPerTurn);
  EXPECT_EQ(failures->size(), 0);
  EXPECT_EQ(updates->size(), 1);
  ASSERT_EQ(sync->book().entries.size(), size_t(kPages * kPerPage));
  const RowList rows = sync->rows();
  ASSERT_EQ(rows.size(), kPages * kPerPage);
  EXPECT_EQ(rows.toList(), sync->items());
  QList<ConversationItem> built;
  for (const SnapshotRow& row : sync->buildItems()) built.append(row);
  // Rows gathered over many turns must equal those built from the book in one go, in content and
  // in order.
  EXPECT_EQ(rows.toList(), built);
}

// After a pass of many pages the list is ordered in turns too, before it is shown: the rows() of
// its update orders nothing at once, and gives the list's order (pinned first, the archived last),
// with the rows that changed while it was ordered where they stand now.
TEST_F(ConversationSyncTest, APassOfManyPagesIsOrderedInTurnsBeforeItIsShown) {
  constexpr int kPages = 3;
  constexpr int kPerPage = 4000;
  // The list must be longer than one ordering slice, or there would be nothing to spread over
  // turns.
  static_assert(kPages * kPerPage > ConversationSync::kOrderSlice);
  const auto made = [](int i) {
    const QByteArray id = "s_" + QByteArray::number(i) + "_1";
    QByteArray text = conv(id.constData(), i + 1, 1000 + (i * 7919) % 5000);
    // The two steps differ, so some rows are pinned, some archived and a few both, such as 0 and
    // 2231 (97 times 23).
    if (i % 97 == 0) text.insert(1, "\"pinned\":true,");
    if (i % 23 == 0) text.insert(1, "\"archived\":true,");
    return text;
  };
  QHash<QString, PeerResponse> pages;
  for (int p = 0; p < kPages; ++p) {
    QList<QByteArray> conversations;
    for (int i = p * kPerPage; i < (p + 1) * kPerPage; ++i) conversations.append(made(i));
    const bool more = p + 1 < kPages;
    pages.insert(QString::number(p * kPerPage), ok(page(conversations, more, more ? QByteArray::number((p + 1) * kPerPage) : QByteArray())));
  }
  servePages(pages);
  // Drafts that change while the list is ordered: their rows are made again meanwhile.
  QHash<QString, QString> drafts;
  sync->setDraftProvider([&drafts](const QString& convId) { return drafts.value(convId); });
  // Starts at -1, so an update that never came is not mistaken for a count of 0.
  qsizetype orderedAtOnce = -1;
  RowList shown;
  QObject::connect(sync.get(), &ConversationSync::updated, sync.get(), [&] {
    shown = sync->rows();
    // Read after rows(), inside the signal: 0 means the order was ready before the update and this
    // call had nothing left to sort.
    orderedAtOnce = sync->rowsOrderedAtOnce();
  });
  sync->refresh();
  int turn = 0;
  QElapsedTimer waited;
  waited.start();
  while (updates->isEmpty()) {
    ASSERT_LT(waited.elapsed(), 30000);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Turns are counted only once the whole book is merged, because the first condition skips the
    // increment. Drafts thus change on every third turn after merging, while the rows are still
    // being prepared.
    if (sync->book().entries.size() < size_t(kPages * kPerPage) || ++turn % 3 != 0) continue;
    // Spreads the changes over the list: turn 3 picks s_393_1 and turn 6 picks s_786_1.
    const QString id = QStringLiteral("s_%1_1").arg((turn * 131) % (kPages * kPerPage));
    drafts.insert(id, QStringLiteral("draft %1").arg(turn));
    sync->invalidateDraft(id);
  }
  // Makes sure that at least the draft change of turn 3 fell between merging and showing; without
  // one, the comparison below would say nothing about rows that change meanwhile.
  EXPECT_GT(turn, 3);
  EXPECT_EQ(failures->size(), 0);
  EXPECT_EQ(orderedAtOnce, 0);
  ASSERT_EQ(shown.size(), kPages * kPerPage);
  QList<ConversationItem> built;
  for (const SnapshotRow& row : sync->buildItems()) built.append(row);
  // The fresh build includes the changed drafts, so a row left with its old draft or in its old
  // place fails here.
  EXPECT_EQ(shown.toList(), built);
  EXPECT_TRUE(shown.first().pinned);
  EXPECT_TRUE(shown.last().archived);
}

}  // namespace
}  // namespace pellumo::desktop::testing
