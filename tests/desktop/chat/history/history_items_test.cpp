/*
 * Checks how stored messages become the items of each history category. Rows built by row() go
 * into a real message store on disk, and collect() walks that store through a page reader that
 * counts its queries. The walk goes from the newest message backwards and ends at a short page, at
 * sequence one or at the item limit. The tests compare both the items and the number of queries,
 * so a change to the paging shows up even when the items stay right.
 */
#include "desktop/chat/history/history_items.h"

#include <QDir>

#include <gtest/gtest.h>

#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "core/store/stored_message.h"
#include "core/util/format.h"

namespace pellumo::desktop {
namespace {

const std::string kConv = "s_100_200";

// Builds a message whose fields all follow from its sequence number: odd ones come from "100",
// even ones from "200", and times are one second apart. The type is written both to the row and
// into the serialized body, so the two agree.
StoredMessage row(uint64_t seq, int type, const std::string& text = std::string()) {
  StoredMessage m;
  m.convId = kConv;
  m.seq = seq;
  m.clientMsgId = "c" + std::to_string(seq);
  m.senderId = seq % 2 ? "100" : "200";
  m.type = type;
  m.sendTimeMs = 1700000000000 + int64_t(seq) * 1000;
  m.text = text;
  v1::Message body;
  body.set_type(v1::MsgType(type));
  if (type == v1::MSG_TEXT) body.mutable_text()->set_text(text);
  if (type == v1::MSG_IMAGE || type == v1::MSG_VIDEO || type == v1::MSG_GIF || type == v1::MSG_FILE) {
    auto* media = body.mutable_media();
    media->set_file_id("F" + std::to_string(seq));
    media->set_url("https://cdn/f" + std::to_string(seq));
    media->set_name("file" + std::to_string(seq) + ".bin");
    media->set_size(2048);
  }
  body.SerializeToString(&m.body);
  return m;
}

class HistoryItemsTest : public ::testing::Test {
 protected:
  // Also called by hand inside a test to begin again with an empty store, so it must clear
  // whatever an earlier call left.
  void SetUp() override {
    // The running test's name is part of the folder, so tests do not share a database.
    const QString dir = qEnvironmentVariable("PELLUMO_TEST_TMP", QDir::tempPath()) + QStringLiteral("/history-items-") +
                        QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    ASSERT_TRUE(store.open((dir + QStringLiteral("/pellumo.db")).toStdString()));
    // The folder does not exist, so no media item can have a local copy.
    source = HistorySource{&store, "/nowhere/files/", "100"};
  }
  void fill(uint64_t count, int type = v1::MSG_TEXT) {
    for (uint64_t seq = 1; seq <= count; ++seq) ASSERT_TRUE(store.upsert(row(seq, type, "m" + std::to_string(seq))));
  }
  // Collects through the store while counting its queries.
  QList<HistoryItem> collect(HistoryCategory category, int* queries) {
    *queries = 0;
    return collectHistoryItems(
        [this, queries](std::uint64_t beforeSeq, int limit) {
          // Counts calls, not rows: a page that comes back empty is one query as well.
          ++*queries;
          return store.history(kConv, beforeSeq, limit);
        },
        source, category, 3000);
  }

  MessageStore store;
  HistorySource source;
};

TEST_F(HistoryItemsTest, PagesAreReadUntilShortOrTheLimit) {
  struct Case {
    uint64_t rows;
    int queries;
    int items;
  };
  // Pages hold 500 rows. 1200 rows take 500 + 500 + 200, and the short third page ends the walk;
  // with 10000 rows six full pages reach the limit of 3000.
  for (const Case& c : {Case{1200, 3, 1200}, Case{10000, 6, 3000}}) {
    SetUp();
    fill(c.rows);
    int queries = 0;
    const QList<HistoryItem> items = collect(HistoryCategory::Date, &queries);
    EXPECT_EQ(queries, c.queries) << c.rows;
    ASSERT_EQ(items.size(), c.items) << c.rows;
    EXPECT_EQ(items.first().seq, c.rows);  // newest first
    // For 10000 rows the oldest item kept is 10000 - 3000 + 1 = 7001.
    EXPECT_EQ(items.last().seq, c.rows - uint64_t(c.items) + 1);
  }
}

TEST_F(HistoryItemsTest, AllReadsNothingAndPendingRowsGiveNothing) {
  int queries = 0;
  EXPECT_TRUE(collect(HistoryCategory::All, &queries).isEmpty());
  EXPECT_EQ(queries, 0);
  // An unsent message has no sequence number yet, so it is stored with 0. The store is asked once
  // but yields no item.
  StoredMessage pending = row(0, v1::MSG_TEXT, "unsent");
  pending.status = kMessagePending;
  ASSERT_TRUE(store.insertPending(pending));
  EXPECT_TRUE(collect(HistoryCategory::Date, &queries).isEmpty());
  EXPECT_EQ(queries, 1);
}

TEST_F(HistoryItemsTest, CategoriesPickTheirMessages) {
  ASSERT_TRUE(store.upsert(row(1, v1::MSG_IMAGE)));
  ASSERT_TRUE(store.upsert(row(2, v1::MSG_GIF)));
  ASSERT_TRUE(store.upsert(row(3, v1::MSG_VIDEO)));
  ASSERT_TRUE(store.upsert(row(4, v1::MSG_FILE)));
  ASSERT_TRUE(store.upsert(row(5, v1::MSG_IMAGE)));
  // Recalled after being stored, so picture 5 must drop out of Media although its row was an
  // image.
  ASSERT_TRUE(store.recall(kConv, 5, "100"));
  ASSERT_TRUE(store.upsert(row(6, v1::MSG_TEXT, "see https://a.example/x, www.b.example and http://c.example/")));
  ASSERT_TRUE(store.upsert(row(7, v1::MSG_VOICE)));
  int queries = 0;

  const QList<HistoryItem> media = collect(HistoryCategory::Media, &queries);
  ASSERT_EQ(media.size(), 2);  // no GIF, nothing from the recalled picture
  EXPECT_EQ(media[0].seq, 3u);
  EXPECT_TRUE(media[0].isVideo);
  EXPECT_EQ(media[1].text, QStringLiteral("file1.bin"));
  EXPECT_EQ(media[1].detail, QString::fromStdString(formatBytes(2048)));
  EXPECT_TRUE(media[1].localPath.isEmpty());

  const QList<HistoryItem> files = collect(HistoryCategory::Files, &queries);
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(files[0].seq, 4u);

  const QList<HistoryItem> links = collect(HistoryCategory::Links, &queries);
  // One text gives three items, the last link first, in line with the newest-first order. The
  // comma after the first link is not part of it, and the bare www address gains https.
  ASSERT_EQ(links.size(), 3);
  EXPECT_EQ(links[0].text, QStringLiteral("http://c.example/"));
  EXPECT_EQ(links[1].text, QStringLiteral("https://www.b.example"));
  EXPECT_EQ(links[2].text, QStringLiteral("https://a.example/x"));
  for (const HistoryItem& link : links) EXPECT_EQ(link.seq, 6u);
  EXPECT_TRUE(links[0].detail.startsWith(QStringLiteral("see ")));

  const QList<HistoryItem> dates = collect(HistoryCategory::Date, &queries);
  const QList<HistoryItem> members = collect(HistoryCategory::Members, &queries);
  ASSERT_EQ(dates.size(), members.size());
  // Date and Members take every kind of message. A voice message has no text and carries a preview
  // key instead, while a text message has none.
  EXPECT_EQ(dates[0].seq, 7u);
  EXPECT_EQ(dates[0].previewKey, QStringLiteral("conv.preview.voice"));
  EXPECT_EQ(dates[1].previewKey, QString());
  EXPECT_EQ(dates[1].senderId, QStringLiteral("200"));
  for (int i = 0; i < dates.size(); ++i) EXPECT_EQ(dates[i].seq, members[i].seq);
}

// A full page normally means that more may follow, but sequence one is the lowest, so no second
// query is made.
TEST_F(HistoryItemsTest, AFullPageEndingAtSequenceOneStopsTheWalk) {
  fill(500);
  int queries = 0;
  EXPECT_EQ(collect(HistoryCategory::Date, &queries).size(), 500);
  EXPECT_EQ(queries, 1);
  // This overload reads the store named in the source by itself and must give the same result as
  // the one with a page reader.
  EXPECT_EQ(collectHistoryItems(HistorySource{&store, {}, {}}, QString::fromStdString(kConv), HistoryCategory::Date, 3000).size(), 500);
}

}  // namespace
}  // namespace pellumo::desktop
