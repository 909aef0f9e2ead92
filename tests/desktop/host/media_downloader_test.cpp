/*
 * Runs MediaDownloader against a scripted file server on the test peer and compares the files on
 * disk, the signals and the requests with what each case expects. A test registers content with
 * the service, may set an intercept that answers in its place, starts a download and waits for its
 * outcome. The signals collect in one event list and the peer keeps the requests, so a later
 * attempt is told from an earlier one by its position. A failed id is refused until clearFailure
 * is called, so each retry after a failure goes through that call first.
 */
#include "desktop/host/media_downloader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/util/sha256.h"
#include "tests/desktop/host/fake_file_service.h"
#include "tests/desktop/host/host_test_support.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

// The size of one range the downloader asks for. Several tests spell its bounds out as text, such
// as bytes=0-4194303, so a change here must reach those strings too.
constexpr qint64 kRange = 4194304;

// The seed makes the bytes the same on each run, and their irregular pattern makes a range written
// at the wrong offset show up when whole files are compared.
QByteArray randomBytes(qsizetype n, quint32 seed) {
  QByteArray out(n, Qt::Uninitialized);
  QRandomGenerator rng(seed);
  for (char& c : out) c = char(rng.bounded(256));
  return out;
}

// A file that cannot be opened reads as empty, so this alone does not tell a missing file from an
// empty one. Tests that need the difference also ask QFile::exists.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One flat record for all three signals, so their order is kept in a single list. The path is
// filled just for finished, where value stays 0.
struct Event {
  QString kind;  // "progress", "finished" or "failed"
  QString fileId;
  QString path;
  int value = 0;  // percent or code
};

class MediaDownloaderTest : public ::testing::Test {
 protected:
  // The peer must be listening before its address is handed to the downloader. scratchDir makes
  // the parent folder, and the downloads get a subfolder of it, so that a file escaping upwards
  // can be noticed there.
  void SetUp() override {
    test::qtApp();
    ASSERT_TRUE(peer.start());
    dir = test::scratchDir(QStringLiteral("download")) + QStringLiteral("/files");
    downloader = std::make_unique<MediaDownloader>(QUrl(peer.httpUrl()), "tok1", dir);
    // These lambdas have no receiver object, so they run directly in the thread that emits. The
    // event list has no lock and relies on the signals coming on the test's thread.
    QObject::connect(downloader.get(), &MediaDownloader::progress,
                     [this](QString id, int percent) { events.append({QStringLiteral("progress"), id, {}, percent}); });
    QObject::connect(downloader.get(), &MediaDownloader::finished,
                     [this](QString id, QString path) { events.append({QStringLiteral("finished"), id, path, 0}); });
    QObject::connect(downloader.get(), &MediaDownloader::failed,
                     [this](QString id, int code) { events.append({QStringLiteral("failed"), id, {}, code}); });
  }

  // Finds the nth result of an id, counting from 0. The countdown comes last in the condition, so
  // events of other ids and progress do not use it up: with nth 1 the first result lowers it to 0
  // and the second is returned. The pointer leads into the list and must not be kept across a wait
  // that may append.
  const Event* outcome(const QString& id, int nth = 0) const {
    for (const Event& e : events) {
      if (e.fileId == id && e.kind != QStringLiteral("progress") && nth-- == 0) return &e;
    }
    return nullptr;
  }
  // True for a failure as well as a success, so callers check the kind next. False means that no
  // result came within 30 seconds.
  bool waitForOutcome(const QString& id, int nth = 0) {
    return TestPeer::waitFor([&] { return outcome(id, nth) != nullptr; }, 30000);
  }
  // Lists the Range headers of the content requests in order of arrival, leaving out the
  // information requests. Passing the request count taken before a retry limits the list to what
  // that retry asked.
  QList<QByteArray> rangesAsked(qsizetype from = 0) const {
    QList<QByteArray> out;
    const auto& all = peer.requests();
    for (qsizetype i = from; i < all.size(); ++i) {
      if (all[i].path.startsWith("/blob/")) out.append(all[i].header("range"));
    }
    return out;
  }

  // The service keeps working on this peer, so the peer is declared first. Destruction runs in
  // reverse, which ends the downloader before the server it talks to.
  TestPeer peer;
  test::FakeFileService service{peer};
  QString dir;
  std::unique_ptr<MediaDownloader> downloader;
  QList<Event> events;
};

TEST_F(MediaDownloaderTest, FetchesInRangesIntoTheNamedFile) {
  // 8388731 bytes make two full ranges and a last one of 123 bytes, so both the full and the short
  // case are covered.
  const QByteArray content = randomBytes(2 * kRange + 123, 11);
  service.addFile(QStringLiteral("4242"), content);
  EXPECT_TRUE(downloader->download(QStringLiteral("4242"), QStringLiteral("photo.jpg")));
  // A running download that has received nothing stands at 0, while -1 means that none is running,
  // as checked again after the end.
  EXPECT_EQ(downloader->downloadPercent(QStringLiteral("4242")), 0);
  ASSERT_TRUE(waitForOutcome(QStringLiteral("4242")));

  const Event* done = outcome(QStringLiteral("4242"));
  ASSERT_EQ(done->kind, QStringLiteral("finished")) << done->value;
  EXPECT_EQ(done->path, dir + QStringLiteral("/4242_photo.jpg"));
  EXPECT_EQ(readAll(done->path), content);
  EXPECT_FALSE(QFile::exists(done->path + QStringLiteral(".part")));
  EXPECT_EQ(downloader->downloadPercent(QStringLiteral("4242")), -1);
  EXPECT_FALSE(downloader->hasFailed(QStringLiteral("4242")));

  // Range bounds are inclusive: the last one ends at size minus one, 8388730.
  EXPECT_EQ(rangesAsked(), (QList<QByteArray>{"bytes=0-4194303", "bytes=4194304-8388607", "bytes=8388608-8388730"}));
  EXPECT_EQ(peer.requestsTo("/v1/files/4242").value(0).header("authorization"), "Bearer tok1");
  EXPECT_TRUE(peer.requestsTo("/blob/4242").value(0).header("authorization").isEmpty()) << "token left the API server";

  QList<int> percents;
  for (const Event& e : events) {
    if (e.kind == QStringLiteral("progress")) percents.append(e.value);
  }
  // Percentages are rounded down: 4194304 of 8388731 bytes is 49.99 and gives 49, two ranges give
  // 99, and 100 appears with the last byte.
  EXPECT_EQ(percents, (QList<int>{49, 99, 100})) << "one relay per distinct percentage; 0 is where it starts";
}

TEST_F(MediaDownloaderTest, ResumesFromThePartFileAfterTheConnectionDropped) {
  const QByteArray content = randomBytes(2 * kRange + 5000, 12);
  service.addFile(QStringLiteral("77"), content);
  // The intercept reads this by reference, so setting it to false later turns the same server
  // healthy without replacing the handler.
  bool broken = true;
  service.intercept = [&](const PeerRequest& r, PeerResponse& out) {
    // The first range is let through, so exactly one full range is on disk when the connection
    // starts to fail.
    if (!broken || !r.path.startsWith("/blob/") || r.header("range").startsWith("bytes=0-")) return false;
    out.drop = true;  // the connection goes before a byte of the answer
    return true;
  };
  EXPECT_TRUE(downloader->download(QStringLiteral("77"), QStringLiteral("clip.mp4")));
  ASSERT_TRUE(waitForOutcome(QStringLiteral("77")));
  ASSERT_EQ(outcome(QStringLiteral("77"))->kind, QStringLiteral("failed"));
  EXPECT_EQ(outcome(QStringLiteral("77"))->value, -1);
  const QString target = downloader->targetPath(QStringLiteral("77"), QStringLiteral("clip.mp4"));
  // The part file ends on the boundary of the last complete range, which is where the next attempt
  // has to pick up.
  EXPECT_EQ(QFileInfo(target + QStringLiteral(".part")).size(), kRange);
  EXPECT_FALSE(QFile::exists(target));
  EXPECT_TRUE(downloader->hasFailed(QStringLiteral("77")));
  EXPECT_EQ(downloader->failureCode(QStringLiteral("77")), -1);
  EXPECT_FALSE(downloader->download(QStringLiteral("77"), QStringLiteral("clip.mp4"))) << "failure remembered";

  broken = false;
  downloader->clearFailure(QStringLiteral("77"));
  // Taken before the retry starts, so that the ranges of the failed attempt are not counted with
  // it.
  const qsizetype before = peer.requests().size();
  EXPECT_TRUE(downloader->download(QStringLiteral("77"), QStringLiteral("clip.mp4")));
  // The failure stays in the event list as result 0, so the retry's result is number 1.
  ASSERT_TRUE(waitForOutcome(QStringLiteral("77"), 1));
  ASSERT_EQ(outcome(QStringLiteral("77"), 1)->kind, QStringLiteral("finished"));
  // The size of the part file sets the first offset: 4194304 bytes are held, so the range from 0
  // is not asked again. The file has 8393608 bytes, hence the last bound 8393607.
  EXPECT_EQ(rangesAsked(before), (QList<QByteArray>{"bytes=4194304-8388607", "bytes=8388608-8393607"}));
  EXPECT_EQ(readAll(target), content);
}

TEST_F(MediaDownloaderTest, AConnectionCutInsideARangeStillGivesTheRightFile) {
  const QByteArray content = randomBytes(kRange + 70000, 13);
  service.addFile(QStringLiteral("78"), content);
  bool cut = false;
  service.intercept = [&](const PeerRequest& r, PeerResponse& out) {
    // This is the second and last range, 70000 bytes from 4194304 to 4264303. The flag limits the
    // cut to one request, so that what follows it is served normally.
    if (cut || r.header("range") != "bytes=4194304-4264303") return false;
    cut = true;
    out.status = 206;
    out.body = content.mid(kRange);
    out.drop = true;
    out.dropAfterBytes = 3000;  // the head and part of the body: a resend or a shorter answer, never a corrupt file
    return true;
  };
  EXPECT_TRUE(downloader->download(QStringLiteral("78"), QStringLiteral("v.bin")));
  ASSERT_TRUE(waitForOutcome(QStringLiteral("78")));
  ASSERT_EQ(outcome(QStringLiteral("78"))->kind, QStringLiteral("finished")) << outcome(QStringLiteral("78"))->value;
  // Guards the test itself: if the ranges were divided differently, the intercept would not match
  // and the download would pass without any cut.
  EXPECT_TRUE(cut);
  EXPECT_EQ(readAll(outcome(QStringLiteral("78"))->path), content);
}

// Servers that answer every range and never move the file on. The download ends in a failure the
// row offers to retry, after a few requests, with nothing of theirs in the part file; once the
// server behaves, the retry the user asks for completes.
TEST_F(MediaDownloaderTest, AnswersThatNeverAdvanceEndInAFailureTheUserCanRetry) {
  const QByteArray content = randomBytes(kRange + 4000, 15);
  const QByteArray page = "<html><body>Sign in to use this network</body></html>";
  struct Case {
    const char* name;
    QByteArray held;  // the part file before the download
    std::function<bool(const PeerRequest&, PeerResponse&)> answer;
  };
  // Sends the right bytes for the range but under status 200, which by HTTP means the whole file
  // from byte 0. Skipping the six characters of "bytes=" leaves the bounds: 0-4194303 splits into
  // 0 and 4194303, and the inclusive end makes that 4194304 bytes.
  const auto rangesAsWhole200 = [&](const PeerRequest& r, PeerResponse& out) {
    if (!r.path.startsWith("/blob/")) return false;
    const QList<QByteArray> bounds = r.header("range").mid(6).split('-');
    out.status = 200;
    out.body = content.mid(bounds.value(0).toLongLong(), bounds.value(1).toLongLong() - bounds.value(0).toLongLong() + 1);
    return true;
  };
  const Case cases[] = {
      {"a captive portal's page for every range", {},
       [&](const PeerRequest& r, PeerResponse& out) {
         if (!r.path.startsWith("/blob/")) return false;
         out.body = page;
         out.headers = {{"Content-Type", "text/html"}};
         return true;
       }},
      {"the first bytes as 200, whatever the range", content.left(1000),
       [&](const PeerRequest& r, PeerResponse& out) {
         if (!r.path.startsWith("/blob/")) return false;
         out.body = content.left(1000);
         return true;
       }},
      {"every range as 200", {}, rangesAsWhole200},
      {"every range as 200 on top of a part file", content.left(kRange), rangesAsWhole200},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives 900, 901 and so on. A fresh id for each case keeps remembered failures, part files and
    // results of one case out of the next.
    const QString id = QStringLiteral("90%1").arg(n++);
    service.addFile(id, content);
    const QString target = downloader->targetPath(id, QStringLiteral("clip.mp4"));
    // The block closes the part file at its end, which writes the buffered bytes out before the
    // downloader looks at the file's size.
    if (!c.held.isEmpty()) {
      QFile part(target + QStringLiteral(".part"));
      ASSERT_TRUE(part.open(QIODevice::WriteOnly));
      part.write(c.held);
    }
    service.intercept = c.answer;
    const qsizetype before = peer.requests().size();
    ASSERT_TRUE(downloader->download(id, QStringLiteral("clip.mp4")));
    ASSERT_TRUE(waitForOutcome(id));
    ASSERT_EQ(outcome(id)->kind, QStringLiteral("failed"));
    // Answers that do not fit the request end in -3, while the dropped and the slow connections in
    // the other tests end in -1.
    EXPECT_EQ(outcome(id)->value, -3);
    // The information, the range, and three more tries of it.
    EXPECT_EQ(peer.requests().size() - before, 5);
    // Bytes held from before must survive unchanged, since the retry builds on them. Where nothing
    // was held, a missing part file passes as well as an empty one.
    EXPECT_EQ(readAll(target + QStringLiteral(".part")), c.held) << "nothing of theirs is kept";

    // With no intercept set, the service answers again by itself with proper ranges.
    service.intercept = nullptr;
    downloader->clearFailure(id);  // what tapping the failed row does
    ASSERT_TRUE(downloader->download(id, QStringLiteral("clip.mp4")));
    ASSERT_TRUE(waitForOutcome(id, 1));
    ASSERT_EQ(outcome(id, 1)->kind, QStringLiteral("finished"));
    EXPECT_EQ(readAll(target), content);
  }
}

// A file server that sends one byte a second never lets a request fall silent: the download still
// ends, after its few tries, in the failure the row offers to retry, and the retry completes.
TEST_F(MediaDownloaderTest, ADownloadAtOneByteASecondFailsAndItsRetryCompletes) {
  constexpr int kWindowMs = 500;
  // The limits are set before the download starts and are kept short for the test's sake. At one
  // byte a second a single range of 4194304 bytes would take over 48 days, so it is the limits
  // that must end each try.
  downloader->setTransferLimits(transferLimits(3000, kWindowMs, 16 * 1024));
  const QByteArray content = randomBytes(kRange + 4000, 17);
  service.addFile(QStringLiteral("96"), content);
  service.intercept = [](const PeerRequest& r, PeerResponse& out) {
    if (!r.path.startsWith("/blob/")) return false;
    out.status = 206;
    // The header is the one a proper first range would carry, so the answer cannot be refused for
    // its form and the slow pace is what remains to fail it.
    out.headers = {{"Content-Range", "bytes 0-4194303/" + QByteArray::number(kRange + 4000)}};
    out.streamBytes = kRange;
    out.streamPieceBytes = 1;
    out.streamIntervalMs = 1000;
    return true;
  };
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(downloader->download(QStringLiteral("96"), QStringLiteral("clip.mp4")));
  ASSERT_TRUE(waitForOutcome(QStringLiteral("96")));
  ASSERT_EQ(outcome(QStringLiteral("96"))->kind, QStringLiteral("failed"));
  EXPECT_EQ(outcome(QStringLiteral("96"))->value, -1);
  EXPECT_EQ(rangesAsked().size(), 4) << "the range and three more tries of it";
  // Four tries, each with its window of 500 ms and 2000 ms of slack, give a ceiling of 10 seconds.
  EXPECT_LT(clock.elapsed(), 4 * (kWindowMs + 2000));
  EXPECT_TRUE(downloader->hasFailed(QStringLiteral("96")));

  service.intercept = nullptr;
  downloader->clearFailure(QStringLiteral("96"));
  ASSERT_TRUE(downloader->download(QStringLiteral("96"), QStringLiteral("clip.mp4")));
  ASSERT_TRUE(waitForOutcome(QStringLiteral("96"), 1));
  ASSERT_EQ(outcome(QStringLiteral("96"), 1)->kind, QStringLiteral("finished"));
  EXPECT_EQ(readAll(outcome(QStringLiteral("96"), 1)->path), content);
}

TEST_F(MediaDownloaderTest, AServerThatIgnoresRangesRestartsTheFileOnceAndCompletes) {
  const QByteArray content = randomBytes(300000, 16);
  service.addFile(QStringLiteral("95"), content);
  const QString target = downloader->targetPath(QStringLiteral("95"), QStringLiteral("a.bin"));
  QFile part(target + QStringLiteral(".part"));
  ASSERT_TRUE(part.open(QIODevice::WriteOnly));
  part.write("stale bytes");
  // The file object lives on to the end of the test, so it is closed by hand. Otherwise the bytes
  // could still sit in its buffer when the download starts.
  part.close();
  service.intercept = [&](const PeerRequest& r, PeerResponse& out) {
    if (!r.path.startsWith("/blob/")) return false;
    out.body = content;  // 200 with the whole file, whatever the range
    return true;
  };
  ASSERT_TRUE(downloader->download(QStringLiteral("95"), QStringLiteral("a.bin")));
  ASSERT_TRUE(waitForOutcome(QStringLiteral("95")));
  ASSERT_EQ(outcome(QStringLiteral("95"))->kind, QStringLiteral("finished")) << outcome(QStringLiteral("95"))->value;
  // The 11 stale bytes make the first request start at 11. No second request follows: the body is
  // as long as the whole file, so it can replace the stale start and complete the download in one
  // answer.
  EXPECT_EQ(rangesAsked(), (QList<QByteArray>{"bytes=11-299999"}));
  EXPECT_EQ(readAll(target), content);
}

TEST_F(MediaDownloaderTest, ADigestMismatchSetsTheFileAsideAsBad) {
  const QByteArray content = randomBytes(300000, 14);
  service.addFile(QStringLiteral("79"), content);
  // Changes just the digest the server announces. Size and bytes still agree, so the transfer
  // itself succeeds and the mismatch shows when the content is checked.
  service.files[QStringLiteral("79")].sha256 = QByteArray::fromStdString(pellumo::sha256Hex("something else"));
  EXPECT_TRUE(downloader->download(QStringLiteral("79"), QStringLiteral("doc.pdf")));
  ASSERT_TRUE(waitForOutcome(QStringLiteral("79")));
  ASSERT_EQ(outcome(QStringLiteral("79"))->kind, QStringLiteral("failed"));
  EXPECT_EQ(outcome(QStringLiteral("79"))->value, -4);
  const QString target = downloader->targetPath(QStringLiteral("79"), QStringLiteral("doc.pdf"));
  // Content that fails the check must not appear under the final name, where it would pass for a
  // good file. The part file goes too, or a retry would resume from bytes already known to be
  // wrong.
  EXPECT_FALSE(QFile::exists(target));
  EXPECT_FALSE(QFile::exists(target + QStringLiteral(".part")));
  EXPECT_EQ(readAll(target + QStringLiteral(".bad")), content);
  EXPECT_EQ(downloader->failureCode(QStringLiteral("79")), -4);
  EXPECT_FALSE(downloader->download(QStringLiteral("79"), QStringLiteral("doc.pdf")));
}

TEST_F(MediaDownloaderTest, ServerCodesAreRelayedAndRemembered) {
  EXPECT_TRUE(downloader->download(QStringLiteral("404404"), QStringLiteral("x")));
  ASSERT_TRUE(waitForOutcome(QStringLiteral("404404")));
  // No file was registered under this id, so the code comes from the server and is passed on
  // unchanged. Failures found on the client's side are negative in these tests.
  EXPECT_EQ(outcome(QStringLiteral("404404"))->value, 6001);
  EXPECT_TRUE(downloader->hasFailed(QStringLiteral("404404")));
  downloader->clearFailure(QStringLiteral("404404"));
  EXPECT_FALSE(downloader->hasFailed(QStringLiteral("404404")));
}

TEST_F(MediaDownloaderTest, RefusesEmptyAndRunningIds) {
  EXPECT_FALSE(downloader->download(QString(), QStringLiteral("a.jpg")));
  EXPECT_EQ(downloader->downloadPercent(QString()), -1);
  service.addFile(QStringLiteral("80"), "eighty");
  EXPECT_TRUE(downloader->download(QStringLiteral("80"), QStringLiteral("a.jpg")));
  // Nothing waits between the two calls, so the first download is still running and the second
  // must be turned away.
  EXPECT_FALSE(downloader->download(QStringLiteral("80"), QStringLiteral("a.jpg")));
  ASSERT_TRUE(waitForOutcome(QStringLiteral("80")));
  // A later download of the same id is accepted again; whether the file is there is the caller's test.
  EXPECT_TRUE(downloader->download(QStringLiteral("80"), QStringLiteral("a.jpg")));
  ASSERT_TRUE(waitForOutcome(QStringLiteral("80"), 1));
  int outcomes = 0;
  for (const Event& e : events) outcomes += e.kind != QStringLiteral("progress") ? 1 : 0;
  EXPECT_EQ(outcomes, 2);
  // Two accepted downloads made one information request each, which shows that the refused call
  // sent nothing.
  EXPECT_EQ(peer.requestsTo("/v1/files/80").size(), 2);
}

TEST_F(MediaDownloaderTest, TargetsStayDirectlyInTheDownloadFolder) {
  EXPECT_EQ(downloader->targetPath(QStringLiteral("abc"), QStringLiteral("photo.jpg")), dir + QStringLiteral("/abc_photo.jpg"));
  EXPECT_EQ(downloader->targetPath(QStringLiteral("abc"), QString()), dir + QStringLiteral("/abc_file"));
  const QString ids[] = {QStringLiteral("../x"), QStringLiteral("/etc/passwd"), QStringLiteral("a\\..\\b"),
                         QStringLiteral(".."), QStringLiteral("C:\\x")};
  // The last name is 300 characters long, more than common file systems take for one name, so it
  // has to be shortened.
  const QString names[] = {QStringLiteral("../../evil.sh"), QStringLiteral("/abs.txt"), QStringLiteral(".."),
                           QString(300, QLatin1Char('n'))};
  for (const QString& id : ids) {
    for (const QString& name : names) {
      const QString path = downloader->targetPath(id, name);
      EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(dir).absoluteFilePath()) << path.toStdString();
      // Measured with the .part ending, because the unfinished file needs a longer name than the
      // final one.
      EXPECT_LT(QFileInfo(path + QStringLiteral(".part")).fileName().size(), 255);
    }
  }
}

TEST_F(MediaDownloaderTest, ACraftedIdIsFetchedByItsEncodedPathAndLandsInsideTheFolder) {
  service.addFile(QStringLiteral("../up"), "escaped?");
  EXPECT_TRUE(downloader->download(QStringLiteral("../up"), QStringLiteral("../../evil.txt")));
  ASSERT_TRUE(waitForOutcome(QStringLiteral("../up")));
  ASSERT_EQ(outcome(QStringLiteral("../up"))->kind, QStringLiteral("finished"));
  // Slashes turn into underscores while the dots stay: ../up becomes .._up, ../../evil.txt becomes
  // .._.._evil.txt, and one more underscore joins them.
  EXPECT_EQ(outcome(QStringLiteral("../up"))->path, dir + QStringLiteral("/.._up_.._.._evil.txt"));
  EXPECT_EQ(readAll(outcome(QStringLiteral("../up"))->path), "escaped?");
  // The slash of the id travels as %2F, which keeps the id a single path segment. Sent plainly,
  // ../up would point to another address on the server.
  EXPECT_EQ(peer.requestsTo("/v1/files/..%2Fup").size(), 1);
  EXPECT_EQ(QDir(QFileInfo(dir).absolutePath()).entryList(QDir::Files).size(), 0) << "nothing beside the folder";
}

TEST_F(MediaDownloaderTest, DestroyingWhileDownloadingReturnsAndEmitsNothing) {
  const QByteArray content = randomBytes(2 * kRange, 15);
  service.addFile(QStringLiteral("81"), content);
  service.intercept = [](const PeerRequest& r, PeerResponse& out) {
    // The first range is served as usual, so one full range is on disk before the second one
    // hangs.
    if (r.header("range") != "bytes=4194304-8388607") return false;
    out.status = 206;
    out.body = "late";
    out.delayMs = 60000;  // the second range hangs
    return true;
  };
  EXPECT_TRUE(downloader->download(QStringLiteral("81"), QStringLiteral("big.bin")));
  // The second range is asked once the first is done, so seeing two requests means that the
  // download is in the middle of its work.
  ASSERT_TRUE(TestPeer::waitFor([&] { return rangesAsked().size() == 2; }, 30000));
  // Worked out now, because the downloader that knows the path is gone after the reset.
  const QString part = downloader->targetPath(QStringLiteral("81"), QStringLiteral("big.bin")) + QStringLiteral(".part");
  const qsizetype before = events.size();
  downloader.reset();
  // Delivers whatever was still queued for this thread, so that a late signal would be counted by
  // the next check.
  QCoreApplication::processEvents();
  EXPECT_EQ(events.size(), before);
  EXPECT_EQ(QFileInfo(part).size(), kRange) << "the partial file stays for a later resume";
}

TEST_F(MediaDownloaderTest, WithoutAFolderNothingIsDownloaded) {
  MediaDownloader nowhere(QUrl(peer.httpUrl()), "tok1", QString());
  // An empty folder leaves no place to write, so the call is refused at once and no result needs
  // to be awaited.
  EXPECT_FALSE(nowhere.download(QStringLiteral("82"), QStringLiteral("a.jpg")));
}

}  // namespace
}  // namespace pellumo::desktop
