/*
 * Checks how DerivedFiles fetches thumbnails and playable renditions, stores them in a cache
 * folder and remembers what went wrong. The fixture runs a local HTTP peer with a fake file
 * service behind it and points a real ApiClient at it. A fetch first asks for the file's metadata,
 * then downloads the address found there, and ends in a ready, unavailable or failed signal that
 * the fixture appends to one list. Tests set up the service before fetching, wait until the list
 * is long enough, then compare it with the peer's request log and the files on disk.
 */
#include "desktop/host/derived_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "desktop/host/answer_reader.h"
#include "desktop/host/api_client.h"
#include "tests/desktop/host/fake_file_service.h"
#include "tests/desktop/host/host_test_support.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

// One emitted signal, flattened so that all three kinds fit in one list. Parts a signal does not
// carry stay neutral: the path is empty unless it is "ready", and the code is 0 unless it is
// "failed".
struct Outcome {
  QString signal;  // "ready", "unavailable" or "failed"
  QString fileId;
  DerivedKind kind = DerivedKind::Thumb;
  QString path;
  int code = 0;
};

// Gives empty bytes both for a file that cannot be opened and for an empty one, so comparing with
// non-empty content also proves that the file exists.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class DerivedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    ASSERT_TRUE(peer.start());
    // The "files" subfolder is only named here, not created, so a test that places a file in it by
    // hand has to make the folder first.
    dir = test::scratchDir(QStringLiteral("derived")) + QStringLiteral("/files");
    api = std::make_unique<ApiClient>(QUrl(peer.httpUrl()), 15000);
    derived = std::make_unique<DerivedFiles>(*api, dir);
    QObject::connect(derived.get(), &DerivedFiles::ready, [this](QString id, DerivedKind kind, QString path) {
      outcomes.append({QStringLiteral("ready"), id, kind, path, 0});
    });
    QObject::connect(derived.get(), &DerivedFiles::unavailable, [this](QString id, DerivedKind kind) {
      outcomes.append({QStringLiteral("unavailable"), id, kind, QString(), 0});
    });
    QObject::connect(derived.get(), &DerivedFiles::failed, [this](QString id, DerivedKind kind, int code) {
      outcomes.append({QStringLiteral("failed"), id, kind, QString(), code});
    });
  }

  // A file whose thumbnail and playable rendition the peer serves.
  void addRenditions(const QString& id) {
    // The original's content differs from both renditions, so a mix-up of the addresses would show
    // in the cached bytes.
    service.addFile(id, "voice bytes");
    // The value is raw JSON text, which is why the quotes are part of it; other tests put a bare
    // number or null in the same place.
    service.files[id].thumbUrl = '"' + service.urlFor("/derived/" + id.toUtf8() + ".jpg") + '"';
    service.files[id].playUrl = '"' + service.urlFor("/derived/" + id.toUtf8() + ".m4a") + '"';
    service.blobs.insert("/derived/" + id.toUtf8() + ".jpg", "JPEG:" + id.toUtf8());
    service.blobs.insert("/derived/" + id.toUtf8() + ".m4a", "M4A:" + id.toUtf8());
  }

  // Every REST reply has been handled (the client deletes each reply once it has delivered it).
  bool apiIdle() const {
    const auto* manager = api->findChild<QNetworkAccessManager*>();
    // Replies are children of the manager that made them, so an empty child list means none is
    // left. A client without a manager counts as idle.
    return manager == nullptr || manager->findChildren<QNetworkReply*>().isEmpty();
  }

  // Succeeds at n or more, so a surplus signal does not show here; tests that need an exact number
  // check the size afterwards.
  bool waitForOutcomes(int n) { return TestPeer::waitFor([&] { return outcomes.size() >= n; }, 10000); }

  TestPeer peer;
  test::FakeFileService service{peer};
  QString dir;
  std::unique_ptr<ApiClient> api;
  // Declared after api and therefore destroyed before the client it was built on.
  std::unique_ptr<DerivedFiles> derived;
  QList<Outcome> outcomes;
};

TEST_F(DerivedFilesTest, FetchesEachKindOnceIntoItsCacheFile) {
  addRenditions(QStringLiteral("501"));
  EXPECT_TRUE(derived->fetch(QStringLiteral("501"), DerivedKind::Thumb));
  // The return value tells whether this call started a fetch. Running fetches are told apart by id
  // and kind, so the playable one below still starts.
  EXPECT_FALSE(derived->fetch(QStringLiteral("501"), DerivedKind::Thumb)) << "second fetch while the first runs";
  EXPECT_TRUE(derived->fetch(QStringLiteral("501"), DerivedKind::Play));
  ASSERT_TRUE(waitForOutcomes(2));
  // The wait above would also accept a third outcome. Letting the REST replies drain first gives a
  // surplus one time to appear before the exact count.
  ASSERT_TRUE(TestPeer::waitFor([&] { return apiIdle(); }));
  ASSERT_EQ(outcomes.size(), 2);
  EXPECT_EQ(peer.requestsTo("/v1/files/501").size(), 2);  // one per kind

  const QString thumb = QDir(dir).filePath(QStringLiteral("501__thumb.jpg"));
  const QString play = QDir(dir).filePath(QStringLiteral("501__play.m4a"));
  // The two fetches overlap and may finish in either order, so the expected path is picked by kind
  // and not by position.
  for (const Outcome& o : outcomes) {
    EXPECT_EQ(o.signal, QStringLiteral("ready"));
    EXPECT_EQ(o.path, o.kind == DerivedKind::Thumb ? thumb : play);
  }
  EXPECT_EQ(readAll(thumb), "JPEG:501");
  EXPECT_EQ(readAll(play), "M4A:501");
  // The ".part" name must be gone once the file is reported ready.
  EXPECT_FALSE(QFile::exists(thumb + QStringLiteral(".part")));
  EXPECT_EQ(derived->cachedPath(QStringLiteral("501"), DerivedKind::Thumb), thumb);
  EXPECT_EQ(derived->cacheFilePath(QStringLiteral("501"), static_cast<DerivedKind>(2)), play);

  // Cached files are found again, also by a new object after the next sign-in.
  EXPECT_FALSE(derived->fetch(QStringLiteral("501"), DerivedKind::Thumb));
  // A new object has no memory of the earlier fetches, so it can know the path only from the file
  // on disk.
  DerivedFiles again(*api, dir);
  // Starts as true so that the check below proves the call wrote false.
  bool fallback = true;
  EXPECT_EQ(again.thumbnailOrFetch(QStringLiteral("501"), &fallback), thumb);
  EXPECT_FALSE(fallback);
  // Still the two requests from the start: neither the repeated fetch nor the new object asked the
  // server again.
  EXPECT_EQ(peer.requestsTo("/v1/files/501").size(), 2);
  EXPECT_EQ(peer.requestsTo("/derived/501.jpg").size(), 1);
}

TEST_F(DerivedFilesTest, AnEmptyCacheFileIsFetchedAgainAndReplaced) {
  addRenditions(QStringLiteral("502"));
  QDir().mkpath(dir);
  const QString thumb = QDir(dir).filePath(QStringLiteral("502__thumb.jpg"));
  // Leaves a zero-byte file behind; the temporary QFile closes it at the end of the statement.
  // Such a file must count as not cached, or the empty thumbnail would stay for good.
  QFile(thumb).open(QIODevice::WriteOnly);
  EXPECT_TRUE(derived->cachedPath(QStringLiteral("502"), DerivedKind::Thumb).isEmpty());
  EXPECT_TRUE(derived->fetch(QStringLiteral("502"), DerivedKind::Thumb));
  ASSERT_TRUE(waitForOutcomes(1));
  EXPECT_EQ(outcomes[0].signal, QStringLiteral("ready"));
  EXPECT_EQ(readAll(thumb), "JPEG:502");
}

TEST_F(DerivedFilesTest, AddressesThatCannotBeFetchedMakeTheRenditionUnavailable) {
  // Raw JSON values, in order: a scheme other than HTTP, a number, only blanks, an HTTP address
  // without a host, null, and text without a scheme.
  const QByteArray urls[] = {
      "\"ftp://127.0.0.1/x.jpg\"", "5", "\"   \"", "\"http:///nohost.jpg\"", "null", "\"not a url at all\"",
  };
  int n = 0;
  for (const QByteArray& url : urls) {
    // Ids run from "60" to "65", and n ends at 6, which is the number of outcomes awaited below.
    const QString id = QStringLiteral("6%1").arg(n++);
    service.addFile(id, "x");
    service.files[id].thumbUrl = url;
    EXPECT_TRUE(derived->fetch(id, DerivedKind::Thumb));
  }
  ASSERT_TRUE(waitForOutcomes(n));
  for (const Outcome& o : outcomes) {
    EXPECT_EQ(o.signal, QStringLiteral("unavailable")) << o.fileId.toStdString();
    EXPECT_TRUE(derived->isUnavailable(o.fileId, DerivedKind::Thumb));
    // The verdict belongs to one kind only; the playable rendition of the same file is still open.
    EXPECT_FALSE(derived->isUnavailable(o.fileId, DerivedKind::Play));
    EXPECT_FALSE(derived->hasFailed(o.fileId, DerivedKind::Thumb));
    bool fallback = false;
    // An empty path with the flag set means that no thumbnail will come. While a fetch is running
    // the path is empty too, but the flag is false.
    EXPECT_TRUE(derived->thumbnailOrFetch(o.fileId, &fallback).isEmpty());
    EXPECT_TRUE(fallback);
  }
  EXPECT_EQ(peer.requestsTo("/v1/files/60").size(), 1) << "no automatic retry";
}

TEST_F(DerivedFilesTest, BlanksAroundAnAddressAreTrimmed) {
  addRenditions(QStringLiteral("503"));
  // The doubled backslash puts the JSON escape \n into the text, so after parsing the address has
  // two leading spaces and a trailing line feed.
  service.files[QStringLiteral("503")].thumbUrl = "\"  " + service.urlFor("/derived/503.jpg") + "\\n\"";
  EXPECT_TRUE(derived->fetch(QStringLiteral("503"), DerivedKind::Thumb));
  ASSERT_TRUE(waitForOutcomes(1));
  EXPECT_EQ(outcomes[0].signal, QStringLiteral("ready"));
}

TEST_F(DerivedFilesTest, FailuresAreRememberedWithTheirCode) {
  addRenditions(QStringLiteral("504"));  // the server's code
  addRenditions(QStringLiteral("505"));  // the rendition answers 206
  addRenditions(QStringLiteral("506"));  // the rendition is empty
  addRenditions(QStringLiteral("507"));  // the rendition address refuses connections
  addRenditions(QStringLiteral("508"));  // the rendition never ends
  addRenditions(QStringLiteral("509"));  // the rendition comes one byte a second
  // Has to be set before the fetches start. At one byte a second, the 100000 bytes of 509 would
  // take over 27 hours, so that transfer must be given up for the wait of 10 seconds below to
  // succeed.
  derived->setTransferLimits(transferLimits(2000, 400, 16 * 1024));
  // Returning true means the answer was filled in here. False leaves the request to the fake
  // service, which is how the metadata of every id but 504 is still served normally.
  service.intercept = [](const PeerRequest& r, PeerResponse& out) {
    if (r.path == "/derived/509.jpg") {
      out.streamBytes = 100000;
      out.streamPieceBytes = 1;
      out.streamIntervalMs = 1000;
      return true;
    }
    if (r.path == "/derived/508.jpg") {
      // The cast keeps the product, 4294967296, from overflowing a 32-bit int. Being chunked, the
      // answer declares no length, so its size can only be noticed while reading.
      out.streamBytes = qint64(4) * 1024 * 1024 * 1024;
      out.chunked = true;
      return true;
    }
    if (r.path == "/v1/files/504") {
      out = PeerResponse::envelope(6001, "null", "gone");
      return true;
    }
    if (r.path == "/derived/505.jpg") {
      out.status = 206;
      out.body = "part";
      return true;
    }
    if (r.path == "/derived/506.jpg") {
      out.body.clear();
      return true;
    }
    return false;
  };
  // Replaces the address that addRenditions set, so it has to come after that call.
  service.files[QStringLiteral("507")].thumbUrl = "\"http://127.0.0.1:1/x.jpg\"";
  for (const char* id : {"504", "505", "506", "507", "508", "509"})
    EXPECT_TRUE(derived->fetch(QString::fromLatin1(id), DerivedKind::Thumb));
  ASSERT_TRUE(waitForOutcomes(6));
  // The two streams are 508, cut for its size, and 509, cut for its slowness.
  EXPECT_TRUE(TestPeer::waitFor([&] { return peer.streamsCutShort() == 2; })) << "the endless one was read on";
  // Bytes may already be under way when the client stops reading, so the bound leaves 4 MiB above
  // the limit.
  EXPECT_LT(peer.streamedBytes(), kMaxFileAnswerBytes + 4 * 1024 * 1024);
  for (const Outcome& o : outcomes) {
    EXPECT_EQ(o.signal, QStringLiteral("failed")) << o.fileId.toStdString();
    // Only a code from the server's own envelope is passed on, here 6001. A bad status, an empty
    // body, a refused connection and a broken-off transfer all become -1.
    EXPECT_EQ(o.code, o.fileId == QStringLiteral("504") ? 6001 : -1) << o.fileId.toStdString();
    EXPECT_TRUE(derived->hasFailed(o.fileId, DerivedKind::Thumb));
    EXPECT_FALSE(derived->hasFailed(o.fileId, DerivedKind::Play));
    // A remembered failure blocks a new fetch of the same id and kind, unlike a missing cache
    // file, which would start one.
    EXPECT_FALSE(derived->fetch(o.fileId, DerivedKind::Thumb));
    EXPECT_FALSE(QFile::exists(derived->cacheFilePath(o.fileId, DerivedKind::Thumb)));
    EXPECT_FALSE(QFile::exists(derived->cacheFilePath(o.fileId, DerivedKind::Thumb) + QStringLiteral(".part")));
  }
}

TEST_F(DerivedFilesTest, ANetworkFailureOfTheMetadataRequestFailsWithMinusOne) {
  api = std::make_unique<ApiClient>(QUrl(QStringLiteral("http://127.0.0.1:1")), 15000);
  // The connections made in SetUp went away with the old object, so this test listens for itself
  // and the outcomes list stays unused.
  derived = std::make_unique<DerivedFiles>(*api, dir);
  // Stays empty until the signal arrives, which keeps "no signal yet" apart from any code.
  std::optional<int> code;
  QObject::connect(derived.get(), &DerivedFiles::failed, [&](QString, DerivedKind, int c) { code = c; });
  EXPECT_TRUE(derived->fetch(QStringLiteral("1"), DerivedKind::Play));
  ASSERT_TRUE(TestPeer::waitFor([&] { return code.has_value(); }, 10000));
  EXPECT_EQ(*code, -1);
}

TEST_F(DerivedFilesTest, CraftedIdsStayInsideTheCacheFolderAndOneRequestSegment) {
  // Parent steps, an absolute path, a backslash as Windows separates folders, and a bare "..".
  const QString ids[] = {QStringLiteral("../escape"), QStringLiteral("/tmp/abs"), QStringLiteral("..\\win"),
                         QStringLiteral("..")};
  for (const QString& id : ids) {
    const QString path = derived->cacheFilePath(id, DerivedKind::Thumb);
    // Comparing the parent folder shows that nothing in the id acted as a separator or a step
    // upwards.
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(dir).absoluteFilePath()) << id.toStdString();
    EXPECT_TRUE(path.endsWith(QStringLiteral("__thumb.jpg")));
  }
  addRenditions(QStringLiteral("../escape"));
  service.blobs.insert("/derived/e.jpg", "JPEG:e");
  // The address built by addRenditions would contain a ".." segment; a plain one keeps the
  // download out of what is tested here.
  service.files[QStringLiteral("../escape")].thumbUrl = '"' + service.urlFor("/derived/e.jpg") + '"';
  EXPECT_TRUE(derived->fetch(QStringLiteral("../escape"), DerivedKind::Thumb));
  ASSERT_TRUE(waitForOutcomes(1));
  ASSERT_EQ(outcomes[0].signal, QStringLiteral("ready"));
  // The signal carries the id as the caller gave it; only the file name is rewritten, with the
  // slash turned into an underscore.
  EXPECT_EQ(outcomes[0].fileId, QStringLiteral("../escape"));
  EXPECT_EQ(outcomes[0].path, QDir(dir).filePath(QStringLiteral(".._escape__thumb.jpg")));
  EXPECT_EQ(readAll(outcomes[0].path), "JPEG:e");
  // This is where the file would land, next to the cache folder, if the ".." took effect.
  EXPECT_FALSE(QFile::exists(QFileInfo(dir).absolutePath() + QStringLiteral("/escape__thumb.jpg")));
  // The slash travels as %2F, so the id stays a single path segment of the request.
  EXPECT_EQ(peer.requestsTo("/v1/files/..%2Fescape").size(), 1);
}

TEST_F(DerivedFilesTest, ResetSilencesRunningFetchesAndForgetsOutcomes) {
  addRenditions(QStringLiteral("508"));
  // An address that cannot be fetched settles this id without a download, which gives reset
  // something to forget.
  service.files[QStringLiteral("508")].thumbUrl = "\"ftp://x\"";
  EXPECT_TRUE(derived->fetch(QStringLiteral("508"), DerivedKind::Thumb));
  ASSERT_TRUE(waitForOutcomes(1));
  EXPECT_TRUE(derived->isUnavailable(QStringLiteral("508"), DerivedKind::Thumb));

  addRenditions(QStringLiteral("509"));
  EXPECT_TRUE(derived->fetch(QStringLiteral("509"), DerivedKind::Thumb));
  // No events are processed between fetch and reset, so the reply cannot have been handled yet.
  derived->reset();
  EXPECT_FALSE(derived->isUnavailable(QStringLiteral("508"), DerivedKind::Thumb));
  // The reply of the fetch before the reset arrives and changes nothing.
  ASSERT_TRUE(TestPeer::waitFor([&] { return peer.requestsTo("/v1/files/509").size() == 1 && apiIdle(); }, 10000));
  // The one entry is from 508; reset clears the state of DerivedFiles, not this list.
  EXPECT_EQ(outcomes.size(), 1);
  // The late metadata reply must not go on to the download step either.
  EXPECT_TRUE(peer.requestsTo("/derived/509.jpg").isEmpty());
  EXPECT_FALSE(QFile::exists(derived->cacheFilePath(QStringLiteral("509"), DerivedKind::Thumb)));
  // The same key starts again.
  EXPECT_TRUE(derived->fetch(QStringLiteral("509"), DerivedKind::Thumb));
  ASSERT_TRUE(waitForOutcomes(2));
  EXPECT_EQ(outcomes[1].signal, QStringLiteral("ready"));
}

TEST_F(DerivedFilesTest, EmptyIdsStartNothing) {
  EXPECT_FALSE(derived->fetch(QString(), DerivedKind::Thumb));
  bool fallback = true;
  EXPECT_TRUE(derived->thumbnailOrFetch(QString(), &fallback).isEmpty());
  // An empty id has nothing to wait for, yet the flag is false here too, so it does not tell the
  // two cases apart.
  EXPECT_FALSE(fallback);
  EXPECT_TRUE(derived->cachedPath(QString(), DerivedKind::Thumb).isEmpty());
  EXPECT_TRUE(apiIdle()) << "a request was started";
  EXPECT_TRUE(outcomes.isEmpty());
}

TEST_F(DerivedFilesTest, ThumbnailOrFetchStartsAFetchAndWaits) {
  addRenditions(QStringLiteral("510"));
  bool fallback = true;
  // The empty path with a false flag means "wait": the call itself started the fetch, whose
  // outcome arrives below.
  EXPECT_TRUE(derived->thumbnailOrFetch(QStringLiteral("510"), &fallback).isEmpty());
  EXPECT_FALSE(fallback);
  ASSERT_TRUE(waitForOutcomes(1));
  EXPECT_EQ(derived->thumbnailOrFetch(QStringLiteral("510"), &fallback), outcomes[0].path);
  EXPECT_FALSE(fallback);
}

TEST_F(DerivedFilesTest, KeysNamesAndAudioSuffixes) {
  EXPECT_EQ(derivedKey(QStringLiteral("9"), DerivedKind::Thumb), QStringLiteral("9|thumb"));
  EXPECT_EQ(derivedKey(QStringLiteral("9"), static_cast<DerivedKind>(2)), QStringLiteral("9|play"));
  // Only the text after the last dot counts, in either case: "a.b.wav" is audio, while "m4a" has
  // no dot and "voice." has nothing after it.
  const struct {
    const char* name;
    bool audio;
  } cases[] = {{"voice.M4A", true}, {"a.b.wav", true}, {"x.mp3", true}, {"x.aac", true},
               {"voice.amr", false}, {"m4a", false},   {"voice.", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(isAudioFileName(QString::fromUtf8(c.name)), c.audio) << c.name;
}

}  // namespace
}  // namespace pellumo::desktop
