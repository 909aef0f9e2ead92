// Lists the program keeps on disk whole, through the real controller: the local tips, the message
// reminders, the remote configuration's cache and its closed banners. At any length, a change
// costs the GUI thread no write: the text is made and written on a thread of its own, and it is
// on disk once the owner flushed. So are the renditions the service makes of a file (a document's
// preview, a thumbnail), however long their answer.
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "core/store/message_store.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/app_controller.h"
#include "desktop/app/controller/chat_wiring.h"
#include "desktop/chat/dialogs/message_reminders.h"
#include "desktop/chat/notices/local_tips.h"
#include "desktop/host/api_client.h"
#include "desktop/host/derived_files.h"
#include "desktop/host/doc_preview.h"
#include "desktop/host/engine_host.h"
#include "desktop/remote/remote_config.h"
#include "desktop/startup/startup_resources.h"
#include "tests/desktop/app/bulk/bulk_account.h"
#include "tests/desktop/host/fake_file_service.h"
#include "tests/support/gui_thread_probes.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_tmp.h"

namespace pellumo::desktop::test {
namespace {

// Each list is filled past this size on disk; what the GUI thread may write while one more entry
// is kept (a log line, say), whatever the length.
constexpr qint64 kKeptBytes = 1 << 20;
// The limit is 65,536 bytes against lists of at least 1,048,576, sixteen times as much, so one
// whole list written on the GUI thread cannot pass for a log line.
constexpr qint64 kGuiBytes = 64 << 10;
constexpr int kBanners = 200;

// A configuration of as many banners as one holds, each id long: the closed ones are kept by id.
QByteArray bannersPayload() {
  // The ids alone carry the size: 200 banners of 6,000 letters come to 1,200,000 bytes, already
  // past kKeptBytes before texts and levels are added.
  QJsonArray banners;
  for (int i = 0; i < kBanners; ++i) {
    // The number in front keeps the ids distinct although the long tail is the same in each; with
    // equal ids, closing one banner would close them all.
    banners.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("%1-").arg(i) + QString(6000, QLatin1Char('b'))},
                               {QStringLiteral("text"), QStringLiteral("Notice %1").arg(i)},
                               {QStringLiteral("level"), QStringLiteral("info")}});
  }
  return QJsonDocument(QJsonObject{{QStringLiteral("revision"), 7}, {QStringLiteral("banners"), banners}})
      .toJson(QJsonDocument::Compact);
}

// The etag stands beside the signed payload, not inside it, so the same banners can be answered
// again as "e2" after "e1" and still count as a new answer.
QByteArray signedConfig(const TestSigner& signer, const QByteArray& payload, const QString& etag) {
  const SignedEnvelope envelope = signer.envelope(QStringLiteral("config"), QString::fromUtf8(payload));
  return QJsonDocument(QJsonObject{{QStringLiteral("payload"), envelope.payload},
                                   {QStringLiteral("sig"), envelope.sig},
                                   {QStringLiteral("kid"), envelope.kid},
                                   {QStringLiteral("etag"), etag}})
      .toJson(QJsonDocument::Compact);
}

// One list kept whole: filled long, then one change measured, then its size on disk.
struct KeptList {
  // Also printed with the byte counts and added to each failure message, since all the lists run
  // in one test.
  const char* name;
  // Returns false when the list could not be filled, which stops the test before anything is
  // measured. It must also end with the list on disk, or its own late writes would fall into the
  // measured part.
  std::function<bool(BulkAccount&)> fill;
  // Makes exactly one change, on the GUI thread, so the bytes counted there are the cost of one
  // entry.
  std::function<void(BulkAccount&)> change;
  // Must not return before the change is on disk, because keptBytes reads the stored size right
  // after it.
  std::function<void(BulkAccount&)> flush;
  std::function<qint64(BulkAccount&)> keptBytes;
};

LocalTips* tipsOf(BulkAccount& account) { return account.app()->account()->localTips(); }
MessageReminders* remindersOf(BulkAccount& account) { return account.app()->chats()->messageReminders(); }
RemoteConfig& configOf(BulkAccount& account) { return account.resources()->remoteConfig(); }

// Each index names another group, user and time, so the tips stay separate entries. The list needs
// about 105 bytes for each of its 10,000 tips to reach kKeptBytes.
void addTip(BulkAccount& account, int i) {
  (void)tipsOf(account)->add(QStringLiteral("g_%1").arg(i), QStringLiteral("group.sys.removed_by_you"),
                             {{QStringLiteral("user_ids"), QString::number(20000000 + i)}}, 1000 + i);
}

bool addReminder(BulkAccount& account, int i) {
  // A day ahead, so no reminder falls due and leaves the list while the test runs.
  const qint64 later = QDateTime::currentMSecsSinceEpoch() + 24LL * 3600 * 1000;
  // The text gives 100 bytes of each reminder, 800,000 for the 8,000 of the fill; the group, the
  // number, the time and the markup around them have to bring the rest, about 31 bytes each.
  return remindersOf(account)->add(
      MessageReminder{QStringLiteral("g_%1").arg(i), quint64(i + 1), QString(100, QLatin1Char('r')), later + i});
}

// The entries run in this order on one signed-in account, and the last two share its remote
// configuration: closing banners comes last, after the cache entry has fetched its second answer.
QList<KeptList> keptLists() {
  return {
      {"local tips",
       [](BulkAccount& account) {
         // Indexes 0 to 9999 are filled here, so the measured change adds 10000, a group not yet
         // in the list.
         for (int i = 0; i < 10000; ++i) addTip(account, i);
         return tipsOf(account)->flush();
       },
       [](BulkAccount& account) { addTip(account, 10000); },
       [](BulkAccount& account) { (void)tipsOf(account)->flush(); },
       [](BulkAccount& account) { return QFileInfo(tipsOf(account)->path()).size(); }},
      {"message reminders",
       [](BulkAccount& account) {
         for (int i = 0; i < 8000; ++i) {
           // One refused reminder ends the fill, since a shorter list might not reach kKeptBytes.
           if (!addReminder(account, i)) return false;
         }
         remindersOf(account)->flush();
         return true;
       },
       [](BulkAccount& account) { (void)addReminder(account, 8000); },
       [](BulkAccount& account) { remindersOf(account)->flush(); },
       [](BulkAccount& account) {
         // Reminders have no file of their own: they are one value in the account's store, so its
         // length is taken in place of a file size.
         return qint64(account.app()->account()->engineHost()->store()->meta("msg_reminders").size());
       }},
      {"remote configuration cache",
       [](BulkAccount& account) {
         // Only the peer's answer is replaced here. The cache is already long from the "e1" answer
         // fetched at sign-in, and the wait makes sure that earlier write is over before counting
         // begins.
         account.answer("GET /v1/app/config", signedConfig(account.signer, bannersPayload(), QStringLiteral("e2")));
         return configOf(account).waitUntilWritten();
       },
       [](BulkAccount& account) {
         RemoteConfig& config = configOf(account);
         // The fetch only starts here. The wait below asks for the new etag as well as an idle
         // client, because idleness alone does not show that the "e2" answer was taken.
         config.fetch();
         (void)testing::TestPeer::waitFor([&] { return !config.isRequestInFlight() && config.etag() == "e2"; }, 60000);
       },
       [](BulkAccount& account) { (void)configOf(account).waitUntilWritten(); },
       [](BulkAccount& account) { return QFileInfo(configOf(account).cacheFilePath()).size(); }},
      {"closed banners",
       [](BulkAccount& account) {
         RemoteConfig& config = configOf(account);
         // A list taken once, before the loop: closing a banner changes what is visible, so asking
         // again by a rising index would skip some.
         const QList<RemoteBanner> banners = config.visibleBanners();
         if (banners.size() != kBanners) return false;
         // Stops one short: banners 0 to 198 are closed and the last stays visible for the
         // measured change. The 199 stored ids make some 1,194,000 bytes, still past kKeptBytes.
         for (int i = 0; i + 1 < kBanners; ++i) config.closeBanner(banners.at(i).id);
         return config.waitUntilWritten();
       },
       [](BulkAccount& account) { configOf(account).closeBanner(configOf(account).visibleBanners().value(0).id); },
       [](BulkAccount& account) { (void)configOf(account).waitUntilWritten(); },
       [](BulkAccount& account) {
         // The closed ids lie in a file of their own next to the cache, so the path is built from
         // the cache's folder.
         return QFileInfo(QFileInfo(configOf(account).cacheFilePath()).absolutePath() + QStringLiteral("/banners_closed.json"))
             .size();
       }},
  };
}

TEST(BulkWrites, AListKeptWholeOnDiskCostsTheGuiThreadNoWriteAtAnyLength) {
  qtApp();
  // Tells the probes which thread to count, so it has to run on the test's own thread before the
  // first count is read.
  testing::markGuiThread();
  // Without working probes each count would stay at zero and the upper limit below would hold
  // whatever the program did.
  ASSERT_TRUE(testing::guiThreadProbesWork()) << "the file writes of the GUI thread cannot be counted";
  BulkAccount account;
  ASSERT_TRUE(account.ready());
  account.useStartupResources();
  // Routed before signing in, so that the first fetch already brings the full set of banners.
  account.answer("GET /v1/app/config", signedConfig(account.signer, bannersPayload(), QStringLiteral("e1")));
  ASSERT_TRUE(account.signIn());
  ASSERT_TRUE(account.waitAnswered({"/v1/app/config"}));
  // The peer having answered does not mean the client has taken the answer in, so this waits for
  // the request to end as well.
  ASSERT_TRUE(testing::TestPeer::waitFor([&] { return !configOf(account).isRequestInFlight(); }, 60000));
  ASSERT_NE(account.app()->chats(), nullptr);
  ASSERT_NE(remindersOf(account), nullptr);
  ASSERT_NE(tipsOf(account), nullptr);

  for (const KeptList& list : keptLists()) {
    ASSERT_TRUE(list.fill(account)) << list.name;
    // Taken after the fill and read again after the flush: the bulk filling is left out, while
    // anything the flush itself writes on the GUI thread is counted.
    const qint64 before = testing::guiThreadCounts().fileBytes;
    list.change(account);
    list.flush(account);
    const qint64 written = testing::guiThreadCounts().fileBytes - before;
    const qint64 kept = list.keptBytes(account);
    std::printf("%s: %lld bytes kept, %lld written on the GUI thread for one change\n", list.name, kept, written);
    // Gives the next check its meaning: a short list could be written whole on the GUI thread and
    // still stay under kGuiBytes.
    EXPECT_GE(kept, kKeptBytes) << list.name << ": not filled long enough to tell";
    EXPECT_LT(written, kGuiBytes) << list.name << ": written on the GUI thread";
  }
}

// A rendition of some 8 MB, as the service may answer one, fetched by `fetch` into `dir`: the path
// it was stored at, empty when none came.
struct Rendition {
  const char* name;
  std::function<QString(ApiClient&, const QString& dir, testing::TestPeer& peer)> fetch;
};

// 8,388,608 bytes, 128 times what the GUI thread may write.
constexpr qint64 kRenditionBytes = 8 << 20;

QList<Rendition> renditions() {
  return {
      {"document preview",
       [](ApiClient& api, const QString& dir, testing::TestPeer&) {
         DocPreview preview(api, dir);
         QString stored;
         // Set by success and failure alike, so a failed fetch ends the wait at once; only success
         // fills the path, and the caller sees an empty one otherwise.
         bool done = false;
         QObject::connect(&preview, &DocPreview::ready, [&](const QString&, const QString& path) { stored = path, done = true; });
         QObject::connect(&preview, &DocPreview::failed, [&](const QString&, int) { done = true; });
         // A refused fetch has started nothing, so waiting for a signal would only use up the 60
         // seconds.
         if (!preview.fetch(QStringLiteral("701"))) return QString();
         (void)testing::TestPeer::waitFor([&] { return done; }, 60000);
         return stored;
       }},
      {"thumbnail",
       [](ApiClient& api, const QString& dir, testing::TestPeer&) {
         DerivedFiles derived(api, dir);
         QString stored;
         bool done = false;
         QObject::connect(&derived, &DerivedFiles::ready,
                          [&](const QString&, DerivedKind, const QString& path) { stored = path, done = true; });
         QObject::connect(&derived, &DerivedFiles::failed, [&](const QString&, DerivedKind, int) { done = true; });
         // A third way to end, besides ready and failed; left unconnected, it would hold the test
         // until the timeout.
         QObject::connect(&derived, &DerivedFiles::unavailable, [&](const QString&, DerivedKind) { done = true; });
         if (!derived.fetch(QStringLiteral("701"), DerivedKind::Thumb)) return QString();
         (void)testing::TestPeer::waitFor([&] { return done; }, 60000);
         return stored;
       }},
  };
}

TEST(BulkWrites, ALongRenditionIsStoredOffTheGuiThread) {
  qtApp();
  testing::markGuiThread();
  ASSERT_TRUE(testing::guiThreadProbesWork()) << "the file writes of the GUI thread cannot be counted";
  testing::TestPeer peer;
  ASSERT_TRUE(peer.start());
  FakeFileService service{peer};
  service.addFile(QStringLiteral("701"), "DOCX");
  // The quotes belong to the value: the field takes JSON text, so a bare address would not be a
  // string there.
  service.files[QStringLiteral("701")].previewUrl = '"' + service.urlFor("/previews/701.pdf") + '"';
  service.files[QStringLiteral("701")].thumbUrl = '"' + service.urlFor("/derived/701.jpg") + '"';
  // The blobs are kept under the same paths as the two addresses above; the two must change
  // together.
  service.blobs.insert("/previews/701.pdf", QByteArray(kRenditionBytes, 'p'));
  service.blobs.insert("/derived/701.jpg", QByteArray(kRenditionBytes, 't'));
  ApiClient api(QUrl(peer.httpUrl()), 15000);
  for (const Rendition& rendition : renditions()) {
    // A fresh folder for each rendition, removed at the end of the round, so the stored size has
    // to be read before then.
    QTemporaryDir scratch(testTmpRoot() + QStringLiteral("/renditions-XXXXXX"));
    // This only names a path inside the scratch folder; creating it is left to the code under
    // test.
    const QString dir = scratch.filePath(QStringLiteral("files"));
    const qint64 before = testing::guiThreadCounts().fileBytes;
    const QString stored = rendition.fetch(api, dir, peer);
    const qint64 written = testing::guiThreadCounts().fileBytes - before;
    std::printf("%s: %lld bytes stored, %lld written on the GUI thread\n", rendition.name, QFileInfo(stored).size(), written);
    ASSERT_FALSE(stored.isEmpty()) << rendition.name;
    // The exact size shows that the whole answer was stored, so a low count on the GUI thread
    // cannot come from a file cut short.
    EXPECT_EQ(QFileInfo(stored).size(), kRenditionBytes) << rendition.name;
    EXPECT_LT(written, kGuiBytes) << rendition.name << ": written on the GUI thread";
  }
}

}  // namespace
}  // namespace pellumo::desktop::test
