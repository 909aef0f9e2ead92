/*
 * Drives MediaUploader, and once its UploadWorker directly, against a scripted file server and
 * checks the signals, the stored files and the requests. A job is known by its key: results,
 * percentages and cancelling go by it, and a new job with a used key takes the old one's place.
 * The signals gather in one event list that the helpers search by key. To show that nothing more
 * comes for a key, several tests then run a sentinel job to its end and look at the list again.
 */
#include "desktop/host/media_uploader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "core/engine/transfer_phases.h"
#include "desktop/host/upload_worker.h"
#include "tests/desktop/host/fake_file_service.h"
#include "tests/desktop/host/host_test_support.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

// Different seeds give different content, which lets a test tell from the stored bytes which of
// two jobs was completed.
QByteArray randomBytes(qsizetype n, quint32 seed) {
  QByteArray out(n, Qt::Uninitialized);
  QRandomGenerator rng(seed);
  for (char& c : out) c = char(rng.bounded(256));
  return out;
}

// One record for all three signals, keeping their order. The result is filled for finished and
// stays at its defaults otherwise.
struct Event {
  QString kind;  // "progress", "finished" or "failed"
  QString convId;
  QString key;
  int value = 0;  // percent or code
  UploadResult result;
};

class MediaUploaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    ASSERT_TRUE(peer.start());
    dir = test::scratchDir(QStringLiteral("upload"));
    uploader = std::make_unique<MediaUploader>(QUrl(peer.httpUrl()), "tok1");
    watch(uploader.get());
  }

  // Connected without a receiver object, so the lambdas run in the emitting thread. The event list
  // has no lock and counts on that being the test's thread.
  void watch(MediaUploader* u) {
    QObject::connect(u, &MediaUploader::progress, [this](QString conv, QString key, int percent) {
      events.append({QStringLiteral("progress"), conv, key, percent, {}});
    });
    QObject::connect(u, &MediaUploader::finished, [this](QString conv, QString key, UploadResult result) {
      events.append({QStringLiteral("finished"), conv, key, 0, result});
    });
    QObject::connect(u, &MediaUploader::failed, [this](QString conv, QString key, int code) {
      events.append({QStringLiteral("failed"), conv, key, code, {}});
    });
  }

  // The file closes on return, so its bytes are on disk before a job reads the path. A failed open
  // is recorded but does not stop the test, since gtest's ASSERT macros cannot be used in a
  // function that returns a value.
  QString writeSource(const QString& name, const QByteArray& content) {
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return path;
  }

  // The announced name and type are fixed and need not match the file at the path, so tests can
  // vary one without the other.
  UploadJob job(const QString& key, const QString& path, const QString& purpose = QStringLiteral("chat")) {
    UploadJob j;
    j.convId = QStringLiteral("s_1_2");
    j.clientMsgId = key;
    j.path = path;
    j.name = QStringLiteral("photo.jpg");
    j.mime = QStringLiteral("image/jpeg");
    j.purpose = purpose;
    return j;
  }

  // The first finished or failed event of the key.
  const Event* outcome(const QString& key) const {
    for (const Event& e : events) {
      if (e.key == key && e.kind != QStringLiteral("progress")) return &e;
    }
    return nullptr;
  }
  bool waitForOutcome(const QString& key) {
    return TestPeer::waitFor([&] { return outcome(key) != nullptr; }, 20000);
  }
  // Counts progress as well as results, so that a cancelled key can be checked for complete
  // silence.
  int countFor(const QString& key) const {
    int n = 0;
    for (const Event& e : events) n += e.key == key ? 1 : 0;
    return n;
  }
  // Chunks are the requests sent with PUT, so the method is enough to pick them out from the init
  // and other calls.
  QList<PeerRequest> chunkPuts() const {
    QList<PeerRequest> out;
    for (const PeerRequest& r : peer.requests()) {
      if (r.method == "PUT") out.append(r);
    }
    return out;
  }

  TestPeer peer;
  test::FakeFileService service{peer};
  QString dir;
  std::unique_ptr<MediaUploader> uploader;
  QList<Event> events;
};

TEST_F(MediaUploaderTest, ResumedChunkListSendsOnlyTheMissingChunks) {
  const QByteArray content = randomBytes(5 * 65536 + 1000, 7);  // six chunks
  // The server claims to hold chunks 1 and 3 already. Their bytes come from resumeContent, so the
  // assembled file can still be compared whole.
  service.resumeChunks = {1, 3};
  service.resumeContent = content;
  const QString key = QStringLiteral("m1");
  uploader->upload(job(key, writeSource(QStringLiteral("a.jpg"), content), QStringLiteral("moment")));
  EXPECT_EQ(uploader->uploadPercent(key), 0);
  ASSERT_TRUE(waitForOutcome(key));

  const Event* done = outcome(key);
  ASSERT_EQ(done->kind, QStringLiteral("finished")) << done->value;
  EXPECT_EQ(done->convId, QStringLiteral("s_1_2"));
  EXPECT_EQ(done->result.fileId, "9001");
  EXPECT_EQ(done->result.width, 640);
  EXPECT_FALSE(done->result.instant);
  EXPECT_EQ(service.files.value(QStringLiteral("9001")).content, content);
  EXPECT_EQ(uploader->uploadPercent(key), -1);

  QList<QByteArray> sent;
  for (const PeerRequest& put : chunkPuts()) sent.append(put.path);
  // Sorted because the order in which chunks reach the server is not part of what is checked here.
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(sent, (QList<QByteArray>{"/v1/files/upload/up1/chunks/0", "/v1/files/upload/up1/chunks/2",
                                     "/v1/files/upload/up1/chunks/4", "/v1/files/upload/up1/chunks/5"}));

  const QJsonObject announced = QJsonDocument::fromJson(peer.requestsTo("/v1/files/init").value(0).body).object();
  EXPECT_EQ(announced.value(QStringLiteral("purpose")).toString(), QStringLiteral("moment"));
  EXPECT_EQ(announced.value(QStringLiteral("size")).toInteger(), content.size());
  for (const PeerRequest& r : peer.requests()) EXPECT_EQ(r.header("authorization"), "Bearer tok1") << r.path.data();

  // Progress starts at the resumed share, never falls, and reaches 100 before the result.
  QList<int> percents;
  for (const Event& e : events) {
    if (e.kind == QStringLiteral("progress")) percents.append(e.value);
  }
  ASSERT_FALSE(percents.isEmpty());
  // Chunks 1 and 3 are 131072 of 328680 bytes, 39.87 percent, which is rounded down to 39.
  // Starting from 0 would mean the resumed chunks were not counted.
  EXPECT_EQ(percents.first(), int(2 * 65536 * 100 / content.size()));
  EXPECT_EQ(percents.last(), 100);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(events.last().kind, QStringLiteral("finished"));
}

TEST_F(MediaUploaderTest, ANewTokenReachesTheClientBeforeTheNextJob) {
  const QString path = writeSource(QStringLiteral("b.jpg"), randomBytes(1000, 8));
  uploader->upload(job(QStringLiteral("t1"), path));
  ASSERT_TRUE(waitForOutcome(QStringLiteral("t1")));
  // Marks where the second job's requests begin, since those of the first rightly carry the old
  // token.
  const qsizetype before = peer.requests().size();
  uploader->setAccessToken("tok2");
  uploader->upload(job(QStringLiteral("t2"), path));
  ASSERT_TRUE(waitForOutcome(QStringLiteral("t2")));
  // Without a new request the loop below would check nothing and pass.
  ASSERT_GT(peer.requests().size(), before);
  for (qsizetype i = before; i < peer.requests().size(); ++i)
    EXPECT_EQ(peer.requests()[i].header("authorization"), "Bearer tok2");
}

TEST_F(MediaUploaderTest, ASecondUploadWithTheSameKeyReplacesTheFirst) {
  const QByteArray first = randomBytes(200000, 1);
  const QByteArray second = randomBytes(150000, 2);
  const QString key = QStringLiteral("same");
  uploader->upload(job(key, writeSource(QStringLiteral("first.bin"), first)));
  // Follows at once, with no wait between, so the replacement meets a job that is still queued or
  // running.
  uploader->upload(job(key, writeSource(QStringLiteral("second.bin"), second)));
  ASSERT_TRUE(waitForOutcome(key));
  // Another upload after both proves that nothing more comes for the replaced one.
  uploader->upload(job(QStringLiteral("sentinel"), writeSource(QStringLiteral("s.bin"), "s")));
  ASSERT_TRUE(waitForOutcome(QStringLiteral("sentinel")));

  int outcomes = 0;
  for (const Event& e : events) outcomes += e.key == key && e.kind != QStringLiteral("progress") ? 1 : 0;
  EXPECT_EQ(outcomes, 1);
  ASSERT_EQ(outcome(key)->kind, QStringLiteral("finished"));
  EXPECT_EQ(service.files.value(QString::fromStdString(outcome(key)->result.fileId)).content, second);
  // One result for the key is not enough: the first content must not have been stored on the
  // server under any id either.
  for (const auto& stored : std::as_const(service.files)) EXPECT_NE(stored.content, first) << "replaced job completed";
}

TEST_F(MediaUploaderTest, CancelMidTransferDeletesTheServerUploadAndReportsNothing) {
  const QString key = QStringLiteral("c1");
  // Longer than the 20 second waits below, so the upload is certain to be unfinished when it is
  // cancelled.
  service.chunkDelayMs = 60000;  // chunks stay unanswered
  uploader->upload(job(key, writeSource(QStringLiteral("c.bin"), randomBytes(4 * 65536, 3))));
  // A chunk is sent after the server has answered the init, so from here on there is an upload on
  // the server for cancel to delete.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !chunkPuts().isEmpty(); }, 20000));
  uploader->cancel(key);
  EXPECT_EQ(uploader->uploadPercent(key), -1);
  // Progress may have been reported before the cancel, so silence is measured from this count and
  // not from zero.
  const qsizetype eventsAtCancel = countFor(key);

  ASSERT_TRUE(TestPeer::waitFor([&] { return !service.deletedUploads.isEmpty(); }, 20000));
  EXPECT_EQ(service.deletedUploads, QList<QByteArray>{"up1"});
  // The sentinel needs its chunk answered, or it would hang like the cancelled job.
  service.chunkDelayMs = 0;
  uploader->upload(job(QStringLiteral("sentinel"), writeSource(QStringLiteral("s.bin"), "s")));
  ASSERT_TRUE(waitForOutcome(QStringLiteral("sentinel")));
  EXPECT_EQ(countFor(key), eventsAtCancel) << "a cancelled upload reports nothing more";
  EXPECT_EQ(outcome(key), nullptr);
}

TEST_F(MediaUploaderTest, FailuresArriveOnceWithTheJobsCode) {
  service.intercept = [](const PeerRequest& r, PeerResponse& out) {
    // Matches on the name inside the init body, so just the one job is refused and the sentinel
    // passes.
    if (r.path != "/v1/files/init" || !r.body.contains("refused.bin")) return false;
    out = PeerResponse::envelope(6010, "null", "type not allowed");
    return true;
  };
  // The temporary closes at the end of the statement and leaves a file of zero bytes behind.
  QFile(dir + QStringLiteral("/empty.bin")).open(QIODevice::WriteOnly);
  UploadJob refused = job(QStringLiteral("f3"), writeSource(QStringLiteral("r.bin"), "data"));
  // The file on disk is r.bin, so the intercept can match only if the job's own name is what gets
  // announced.
  refused.name = QStringLiteral("refused.bin");
  uploader->upload(job(QStringLiteral("f1"), dir + QStringLiteral("/missing.bin")));
  uploader->upload(job(QStringLiteral("f2"), dir + QStringLiteral("/empty.bin")));
  uploader->upload(refused);
  for (const char* key : {"f1", "f2", "f3"}) ASSERT_TRUE(waitForOutcome(QString::fromLatin1(key))) << key;
  uploader->upload(job(QStringLiteral("sentinel"), writeSource(QStringLiteral("s.bin"), "s")));
  ASSERT_TRUE(waitForOutcome(QStringLiteral("sentinel")));

  // A missing and an empty file both end in -2, found on the client's side, while the server's
  // 6010 comes through unchanged.
  const struct {
    const char* key;
    int code;
  } expected[] = {{"f1", -2}, {"f2", -2}, {"f3", 6010}};
  for (const auto& e : expected) {
    const QString key = QString::fromLatin1(e.key);
    ASSERT_EQ(outcome(key)->kind, QStringLiteral("failed")) << e.key;
    EXPECT_EQ(outcome(key)->value, e.code) << e.key;
    EXPECT_EQ(uploader->uploadPercent(key), -1);
    int failures = 0;
    for (const Event& ev : events) failures += ev.key == key && ev.kind == QStringLiteral("failed") ? 1 : 0;
    EXPECT_EQ(failures, 1) << e.key;
  }
}

TEST_F(MediaUploaderTest, DestroyingWhileUploadingReturnsAndEmitsNothing) {
  service.chunkDelayMs = 60000;
  uploader->upload(job(QStringLiteral("d1"), writeSource(QStringLiteral("d.bin"), randomBytes(3 * 65536, 4))));
  // Waits until a chunk is under way, so the destructor meets a transfer in progress with an
  // upload open on the server.
  ASSERT_TRUE(TestPeer::waitFor([&] { return !chunkPuts().isEmpty(); }, 20000));
  const qsizetype before = events.size();
  uploader.reset();
  // Delivers signals still queued for this thread, so that a late one would change the count.
  QCoreApplication::processEvents();
  EXPECT_EQ(events.size(), before);
  EXPECT_TRUE(service.deletedUploads.isEmpty()) << "the upload stays open on the server";
}

TEST_F(MediaUploaderTest, ProgressWakesTheGuiThreadAtMostOncePerIntervalWithTheNewestPercent) {
  // The worker on this thread, reporting as its task would while the peer holds the task's start.
  service.intercept = [](const PeerRequest& request, PeerResponse& response) {
    // Holding the init answer for 10 seconds keeps the real task from reporting, so the calls made
    // by hand below are the only source of events.
    if (request.path != "/v1/files/init") return false;
    response = PeerResponse::envelope(0, "{}");
    response.delayMs = 10000;
    return true;
  };
  UploadWorker worker(QUrl(peer.httpUrl()), "tok1");
  QList<Event> relayed;
  QObject::connect(&worker, &UploadWorker::progress, [&](QString conv, QString key, int percent) {
    relayed.append({QStringLiteral("progress"), conv, key, percent, {}});
  });
  QObject::connect(&worker, &UploadWorker::failed, [&](QString conv, QString key, int code) {
    relayed.append({QStringLiteral("failed"), conv, key, code, {}});
  });
  worker.startJob(job(QStringLiteral("p1"), writeSource(QStringLiteral("p.jpg"), randomBytes(20 * 65536, 3))));
  // The calls below stand in for the task and must name the worker's first job, which is numbered
  // 1.
  const uint64_t jobId = 1;

  QElapsedTimer burst;
  burst.start();
  // With a total of 100 the byte count is the percentage, so the burst runs through 60 different
  // values and none is dropped as a repeat.
  for (uint64_t sent = 1; sent <= 60; ++sent) worker.onProgress(jobId, sent, 100);
  const qint64 took = burst.elapsed();
  // The first report goes at once; the rest of the burst waits for the interval's end.
  ASSERT_FALSE(relayed.isEmpty());
  EXPECT_EQ(relayed.first().value, 1);
  // One report at once, one for each full interval the burst lasted, and one to spare for timing.
  // A burst shorter than an interval may relay two at most.
  EXPECT_LE(relayed.size(), 1 + took / UploadWorker::kProgressRelayMs + 1);
  ASSERT_TRUE(TestPeer::waitFor([&] { return relayed.last().value == 60; }, 2000));
  const qsizetype afterBurst = relayed.size();
  // Allows one more than before, for the held value that goes out when the interval ends.
  EXPECT_LE(afterBurst, 2 + took / UploadWorker::kProgressRelayMs + 1);

  // A held percent goes before the outcome, and nothing follows the outcome.
  TestPeer::waitFor([] { return false; }, 2 * UploadWorker::kProgressRelayMs);
  // This one may go out at once, which starts a new interval and leaves the 80 that follows held
  // back when the failure arrives.
  worker.onProgress(jobId, 70, 100);
  worker.onProgress(jobId, 80, 100);
  worker.onState(jobId, upload_phase::kFailed, 7);
  ASSERT_GE(relayed.size(), afterBurst + 2);
  EXPECT_EQ(relayed.at(relayed.size() - 2).value, 80);
  EXPECT_EQ(relayed.last().kind, QStringLiteral("failed"));
  const qsizetype atOutcome = relayed.size();
  // Long enough for a relay still pending at the failure to fire, which would add an event after
  // the result.
  TestPeer::waitFor([] { return false; }, 3 * UploadWorker::kProgressRelayMs);
  EXPECT_EQ(relayed.size(), atOutcome);
}

TEST_F(MediaUploaderTest, AFileReadThatHangsDoesNotHoldTheDestructor) {
  // A named pipe nobody writes to blocks the upload thread in its read, as a hung share would.
  const QByteArray fifo = (dir + QStringLiteral("/stuck.fifo")).toLocal8Bit();
  ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
  uploader->upload(job(QStringLiteral("h1"), QString::fromLocal8Bit(fifo)));
  int writer = -1;
  // The write end opens once the upload thread holds the read end.
  ASSERT_TRUE(TestPeer::waitFor([&] {
    // Opening a pipe for writing without blocking fails while nobody reads it. Success therefore
    // proves that the upload thread has the file open, and the loop tries again until then.
    writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
    return writer >= 0;
  }, 20000));
  uploader.reset();  // returns after the bounded wait although the read still hangs
  EXPECT_TRUE(events.isEmpty());
  // The write end stays open: the abandoned thread sleeps in its read, touching nothing, until the
  // process ends. How such a thread cleans up once it wakes is StopWorkerThread's test.
  (void)writer;
}

}  // namespace
}  // namespace pellumo::desktop
