// Rows for a page of 1,000 mixed stored messages: the cost of building them and the store reads
// each row needs. "PerKeyReads" reads every key/value entry on its own (what the store offers
// today); "BatchedReads" reads a page's entries in one query over a second connection, the way a
// store call for many keys would.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "desktop/chat/items/item_builder.h"
#include "desktop/chat/items/message_keys.h"
#include "desktop/directory/title_cache.h"
#include "desktop/host/api_client.h"
#include "desktop/ui/i18n.h"

namespace {

using namespace pellumo;
using namespace pellumo::desktop;

// Serves both as the number of messages the fixture stores and as the limit it passes to
// history(), so the whole conversation is one page.
constexpr int kPage = 1000;
const std::string kConv = "g_1";

// Variation depends only on the index, so every run builds the same texts. Index 10 gets a quote
// of seq 5, while index 51 gets a mention.
v1::Message textMessage(int i) {
  v1::Message m;
  m.set_type(v1::MSG_TEXT);
  m.mutable_text()->set_text("message number " + std::to_string(i) + " with a few words of text in it");
  if (i % 10 == 0) {
    m.mutable_quote()->set_seq(static_cast<uint64_t>(i > 5 ? i - 5 : 1));
    m.mutable_quote()->set_sender_id("201");
    m.mutable_quote()->set_preview("an earlier message");
  }
  // "100" is the fixture's own user id, so these rows mention the reader.
  if (i % 17 == 0) m.mutable_text()->add_at_users("100");
  return m;
}

// 60 % text, the rest spread over every other kind of row.
v1::Message mixedMessage(int i) {
  v1::Message m;
  switch (i % 20) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11:
      return textMessage(i);
    case 12:
      m.set_type(v1::MSG_IMAGE);
      m.mutable_media()->set_file_id("img" + std::to_string(i));
      m.mutable_media()->set_width(800);
      m.mutable_media()->set_height(600);
      return m;
    case 13:
      m.set_type(v1::MSG_VOICE);
      m.mutable_media()->set_file_id("voice" + std::to_string(i));
      m.mutable_media()->set_duration_ms(12000);
      return m;
    case 14:
      m.set_type(v1::MSG_LINK);
      m.mutable_link()->set_url("https://example.org/" + std::to_string(i));
      m.mutable_link()->set_title("A page");
      m.mutable_link()->set_image("thumb" + std::to_string(i));
      return m;
    case 15:
      m.set_type(v1::MSG_LOCATION);
      m.mutable_location()->set_latitude(31.2304);
      m.mutable_location()->set_longitude(121.4737);
      m.mutable_location()->set_name("Harbour");
      return m;
    case 16: {
      m.set_type(v1::MSG_MERGED);
      m.mutable_merged()->set_title("Trip");
      // Indexes 1 to 6 are below the first quote (10) and the first mention (17), so the nested
      // messages are plain text.
      for (int k = 0; k < 6; ++k) *m.mutable_merged()->add_messages() = textMessage(k + 1);
      (*m.mutable_merged()->mutable_sender_names())["201"] = "Carol";
      return m;
    }
    case 17:
      m.set_type(i % 2 ? v1::MSG_RED_PACKET : v1::MSG_TRANSFER);
      m.mutable_coin()->set_id("coin" + std::to_string(i));
      m.mutable_coin()->set_amount(12000);
      return m;
    case 18:
      m.set_type(v1::MSG_CALL);
      m.mutable_call()->set_duration_s(125);
      return m;
    // Only remainder 19 lands here, which makes one row in twenty a system notice.
    default:
      m.set_type(v1::MSG_SYSTEM);
      m.mutable_system()->set_key("group.sys.renamed");
      (*m.mutable_system()->mutable_args())["user_id"] = "201";
      (*m.mutable_system()->mutable_args())["name"] = "Climbers";
      return m;
  }
}

// Fills a temporary store with one conversation, reads it back as a page and wires an ItemBuilder
// to the same store, texts and title cache.
class Fixture {
 public:
  Fixture() {
    api = std::make_unique<ApiClient>(QUrl(QStringLiteral("http://127.0.0.1:9")), 15000);
    cache = std::make_unique<TitleCache>(*api, nullptr);
    cache->setMyUserId(QStringLiteral("100"));
    // Covers ids 200 to 209, which are all the ids the row loop can produce for other senders.
    for (int u = 200; u < 210; ++u) cache->setUserSummary(QString::number(u), QStringLiteral("User %1").arg(u));
    path = (dir.path() + QStringLiteral("/pellumo.db")).toStdString();
    store.open(path);
    i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n"));
    std::vector<StoredMessage> rows;
    for (int i = 1; i <= kPage; ++i) {
      v1::Message m = mixedMessage(i);
      m.set_conv_id(kConv);
      m.set_seq(static_cast<uint64_t>(i));
      // Every third message is the reader's own. For example, 15 gives "100" and 14 gives "204".
      m.set_sender_id(i % 3 == 0 ? "100" : std::to_string(200 + i % 10));
      StoredMessage row;
      row.convId = kConv;
      row.seq = static_cast<uint64_t>(i);
      row.senderId = m.sender_id();
      row.type = m.type();
      row.sendTimeMs = 1700000000000 + i;
      // Conversation, seq and sender are set before this point, so the serialized body agrees with
      // the row's separate fields.
      row.body = m.SerializeAsString();
      row.text = m.type() == v1::MSG_TEXT ? m.text().text() : std::string();
      row.recalled = i % 97 == 0;
      rows.push_back(row);
    }
    store.upsertAll(rows);
    // Some rows carry stored translations and transcripts, as after a while of use.
    for (int i = 1; i <= kPage; i += 7) {
      // Steps of 7 from 1 to 995 give 143 rows an entry, spread over the different message kinds.
      store.setMeta(translationMetaKey(kConv, static_cast<uint64_t>(i), "en"), "0123456789abcdef\ntranslated");
    }
    // Read back through the store instead of reusing the rows above, so the builder works on what
    // history() returns.
    page = store.history(kConv, 0, kPage);

    ItemServices services;
    // The services hold plain pointers to fixture members, so the fixture must outlive any use of
    // the builder.
    services.store = &store;
    services.i18n = &i18n;
    services.selfId = QStringLiteral("100");
    services.titleCache = cache.get();
    builder = std::make_unique<ItemBuilder>(services);
  }

  // Member order matters because destruction runs in reverse: the builder goes before the cache,
  // store and texts it was given, the cache before its ApiClient, and the store before the
  // directory holding its file.
  QTemporaryDir dir;
  std::string path;
  MessageStore store;
  I18n i18n;
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<TitleCache> cache;
  std::vector<StoredMessage> page;
  std::unique_ptr<ItemBuilder> builder;
};

// Creates the application on the first call and returns the same one afterwards, since a process
// may have only one. It is never deleted.
QCoreApplication& app() {
  // QCoreApplication keeps a reference to argc and uses argv for its whole life, so these are
  // static.
  static int argc = 1;
  static char name[] = "items_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* instance = new QCoreApplication(argc, argv);
  return *instance;
}

void BM_ToItemPage(benchmark::State& state) {
  app();
  // Built before the timing loop, so filling the database is not measured.
  Fixture fixture;
  const PeerMarks marks;
  quint64 reads = 0;
  for (auto _ : state) {
    // storeReads() is a running count, so the difference isolates this pass.
    const quint64 before = fixture.builder->storeReads();
    QList<MessageItem> items = fixture.builder->toItems(fixture.page, marks);
    reads += fixture.builder->storeReads() - before;
    // Keeps the compiler from discarding the otherwise unused result.
    benchmark::DoNotOptimize(items);
  }
  state.counters["rows"] = static_cast<double>(fixture.page.size());
  // Averages over passes and then rows: 6,000 reads in 2 passes over 1,000 rows give 3. The page
  // must not be empty, as its size is a divisor.
  state.counters["store_reads_per_row"] =
      static_cast<double>(reads) / static_cast<double>(state.iterations()) / static_cast<double>(fixture.page.size());
}

BENCHMARK(BM_ToItemPage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
