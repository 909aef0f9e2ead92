// Upload and download of a 256 MiB file through MediaUploader / MediaDownloader (chunked upload,
// 4 MiB ranges, digests, worker threads) against the local test peer, and the same bytes through a
// plain QNetworkAccessManager POST and GET. Each run reports throughput and the process's peak
// resident size during the run (VmHWM, reset before each benchmark); the peer runs in a child
// process. At the end the worker/plain throughput ratios are printed.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/prctl.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTextStream>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/util/transfer.h"
#include "desktop/host/media_downloader.h"
#include "desktop/host/media_uploader.h"
#include "tests/support/peak_memory.h"
#include "tests/support/test_peer.h"

namespace {

using pellumo::desktop::MediaDownloader;
using pellumo::desktop::MediaUploader;
using pellumo::desktop::UploadJob;
using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

// The peer and the client are the same executable, so both work from these constants: 256 MiB in 4
// MiB chunks gives 64 chunks, numbered 0 to 63.
constexpr qint64 kFileSize = qint64(256) << 20;
constexpr qint64 kChunkSize = qint64(4) << 20;
constexpr int kWaitMs = 600000;

// --- Memory -------------------------------------------------------------------------------------

double residentMiB() { return double(pellumo::desktop::test::residentKb()) / 1024.0; }
double peakResidentMiB() { return double(pellumo::desktop::test::peakResidentKb()) / 1024.0; }

// Starts a new high-water mark of the resident size (Linux "clear_refs" 5), after handing memory
// that earlier runs freed back to the system, so that each run's figure is its own.
void resetPeak() {
  malloc_trim(0);
  (void)pellumo::desktop::test::resetPeakResident();
}

// --- The peer process ---------------------------------------------------------------------------

PeerResponse servePeer(TestPeer& peer, QFile& source, const QByteArray& sha, const PeerRequest& r) {
  peer.clearRequests();  // the peer would keep every body otherwise
  // A chunk path such as "/v1/files/upload/u1/chunks/7" starts with a slash, so part 0 is empty
  // and "upload" is part 3. value() yields an empty string for shorter paths, so the test below
  // needs no length check.
  const QList<QByteArray> parts = r.path.split('/');
  if (r.method == "POST" && r.path == "/v1/files/init") {
    const qint64 count = (kFileSize + kChunkSize - 1) / kChunkSize;
    return PeerResponse::envelope(0, R"({"upload_id":"u1","chunk_size":)" + QByteArray::number(kChunkSize) +
                                         R"(,"chunk_count":)" + QByteArray::number(count) + R"(,"uploaded_chunks":[]})");
  }
  // The chunk PUTs of the worker and of BM_PlainUploadPieces both end here. The body is neither
  // checked nor kept, so the peer adds little to the measured time.
  if (r.method == "PUT" && parts.value(3) == "upload") return PeerResponse::envelope(0, "{}");
  if (r.method == "POST" && r.path.endsWith("/complete"))
    return PeerResponse::envelope(0, R"({"file_id":"1","url":"x"})");
  // The information answer sends the downloader to /blob on this same peer. The size and digest
  // must be those of the source file, because the bytes come from there.
  if (r.method == "GET" && r.path == "/v1/files/1")
    return PeerResponse::envelope(0, R"({"url":")" + peer.httpUrl().toUtf8() + R"(/blob","sha256":")" + sha +
                                         R"(","size":)" + QByteArray::number(kFileSize) + "}");
  PeerResponse out;
  if (r.method == "GET" && r.path == "/blob") {
    // "bytes=4194304-8388607" loses its first six characters and splits into 4194304 and 8388607.
    // Both ends are inclusive, hence the + 1 below: 4194304 bytes are read.
    const QList<QByteArray> bounds = r.header("range").mid(6).split('-');
    const qint64 first = bounds.value(0).toLongLong();
    const qint64 last = bounds.value(1).toLongLong();
    source.seek(first);
    out.status = 206;
    out.body = source.read(last - first + 1);
    return out;
  }
  if (r.method == "GET" && r.path == "/plain") {
    source.seek(0);
    // The whole file sits in memory here, but in the child process, so it does not count towards
    // the client's resident size.
    out.body = source.readAll();
    return out;
  }
  if (r.method == "POST" && r.path == "/plain") {
    out.body = "ok";
    return out;
  }
  out.status = 404;
  return out;
}

int runPeer(int argc, char** argv) {
  // The kernel kills this process when its parent dies, so an aborted benchmark leaves no peer
  // behind.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  QCoreApplication app(argc, argv);
  QFile source(QString::fromLocal8Bit(argv[2]));
  if (!source.open(QIODevice::ReadOnly)) return 2;
  const QByteArray sha = argv[3];
  TestPeer peer;
  if (!peer.start()) return 3;
  // The handler is in place before the port is printed, so no client can connect earlier. It holds
  // references to locals, which stay alive while app.exec() runs.
  peer.setHandler([&](const PeerRequest& r) { return servePeer(peer, source, sha, r); });
  std::printf("PORT %u\n", unsigned(peer.httpPort()));
  // stdout is a pipe here and therefore fully buffered. Without the flush the line would stay in
  // the buffer and startPeer() would wait in vain.
  std::fflush(stdout);
  return app.exec();
}

// --- The client side ----------------------------------------------------------------------------

struct Setup {
  QString dir;
  QString source;
  QString url;  // the peer's base URL
  // Destroying a QProcess kills a child that still runs, so main's early return ends the peer too.
  QProcess peer;
};

// Benchmark functions receive only their State, so they reach main's Setup through this pointer.
// It must be set before the benchmarks run.
Setup* setup = nullptr;
// Filled by recordRate() under a fixed name per benchmark and read by printRatio() after all runs.
std::map<std::string, double> bytesPerSecond;

QString benchDir() {
  const QString root = qEnvironmentVariable("PELLUMO_BENCH_TMP", QDir::tempPath());
  const QString dir = root + QStringLiteral("/pellumo-workers-bench");
  QDir().mkpath(dir);
  return dir;
}

// 256 MiB of xorshift bytes, written once and reused.
bool makeSource(const QString& path) {
  // Only the size is compared. A file left incomplete by an interrupted run is written again, and
  // startPeer() hashes whatever file is there, so the digest matches in either case.
  if (QFileInfo(path).size() == kFileSize) return true;
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QByteArray block(1 << 20, Qt::Uninitialized);
  // The start value is fixed, so each rewrite gives the same bytes. It must not be zero, since
  // xorshift would then yield only zeros.
  quint64 x = 0x9E3779B97F4A7C15ull;
  // The block size has to divide kFileSize: 256 blocks of 1 MiB end exactly at the size tested
  // above.
  for (qint64 written = 0; written < kFileSize; written += block.size()) {
    for (qsizetype i = 0; i < block.size(); i += 8) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      std::memcpy(block.data() + i, &x, 8);
    }
    out.write(block);
  }
  return true;
}

// Hashes the source, then starts this executable again with the file and digest as arguments,
// which main() hands to runPeer(). The peer picks its port itself and reports it in one line on
// stdout.
bool startPeer(Setup& s) {
  std::string digest;
  std::uint64_t size = 0;
  if (!pellumo::sha256File(s.source.toStdString(), digest, size)) return false;
  // Only stderr is passed through to the console; stdout stays readable here for the port line.
  s.peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  s.peer.start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--peer"), s.source, QString::fromStdString(digest)});
  if (!s.peer.waitForStarted(10000)) return false;
  QElapsedTimer timer;
  timer.start();
  while (!s.peer.canReadLine() && timer.elapsed() < 20000) s.peer.waitForReadyRead(1000);
  // If no line came within 20 seconds, the prefix test fails on what was read. From "PORT 40123",
  // mid(5) leaves "40123".
  const QByteArray line = s.peer.readLine().trimmed();
  if (!line.startsWith("PORT ")) return false;
  s.url = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(line.mid(5));
  return true;
}

// One transfer's wait: the handlers call finish(); run() returns once they did (or after kWaitMs).
struct Waiter {
  QEventLoop loop;
  bool done = false;
  void finish() {
    done = true;
    loop.quit();
  }
  void run() {
    // A handler may call finish() before the loop runs. quit() has no effect on a loop not yet
    // started, so without this test exec() would wait for a signal already gone.
    if (done) return;
    // The loop is the timer's context object, so a timer still pending when the Waiter goes out of
    // scope is dropped with it.
    QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
    loop.exec();
  }
};

// Must be called after the timing loop. startRss is the resident size taken right after
// resetPeak(), so the second counter shows what the transfers added to it.
void report(benchmark::State& state, double startRss) {
  state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
  state.counters["peak_rss_MiB"] = peakResidentMiB();
  state.counters["peak_over_start_MiB"] = peakResidentMiB() - startRss;
}

void recordRate(benchmark::State& state, const char* name, double seconds) {
  // Three runs of 256 MiB in 1.5 seconds give 512 MiB/s, stored in bytes. Without measured time no
  // entry is made, and printRatio() then skips the comparison.
  if (seconds > 0) bytesPerSecond[name] = double(state.iterations()) * double(kFileSize) / seconds;
}

void BM_PlainUpload(benchmark::State& state) {
  // Created before the baseline is read, so its own memory is not counted as growth, and outside
  // the loop, so that a connection can be reused between iterations.
  QNetworkAccessManager nam;
  resetPeak();
  const double startRss = residentMiB();
  double seconds = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    // Opening and reading the file belong to the timed part, since the worker also has to read the
    // file from its path.
    QFile file(setup->source);
    file.open(QIODevice::ReadOnly);
    QNetworkRequest request(QUrl(setup->url + QStringLiteral("/plain")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    // The fastest plain form: the whole body as one byte array (a QIODevice body is fed in small pieces).
    QNetworkReply* reply = nam.post(request, file.readAll());
    Waiter wait;
    QObject::connect(reply, &QNetworkReply::finished, [&] { wait.finish(); });
    wait.run();
    if (reply->error() != QNetworkReply::NoError) state.SkipWithError("plain upload failed");
    // A direct delete is fine here because run() has returned and no handler of the reply is on
    // the stack.
    delete reply;
    seconds += timer.nsecsElapsed() / 1e9;
  }
  report(state, startRss);
  recordRate(state, "upload_plain", seconds);
}

// The same bytes as plain PUTs of the workers' chunk size, three in flight like the upload job.
void BM_PlainUploadPieces(benchmark::State& state) {
  QNetworkAccessManager nam;
  resetPeak();
  const double startRss = residentMiB();
  double seconds = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    QFile file(setup->source);
    file.open(QIODevice::ReadOnly);
    const int count = int((kFileSize + kChunkSize - 1) / kChunkSize);
    int next = 0;
    int running = 0;
    bool failed = false;
    Waiter wait;
    // A std::function, because the finished handler inside has to call pump again. All it refers
    // to belongs to this iteration, which wait.run() keeps in place.
    std::function<void()> pump = [&] {
      // The first call starts chunks 0, 1 and 2; after that each finished reply makes room for one
      // more. At most three bodies, 12 MiB, are in flight.
      while (running < 3 && next < count) {
        // The seek has to come before next++ in the URL: with next at 5 it goes to 20 MiB, the
        // request names chunk 5, and next becomes 6.
        file.seek(qint64(next) * kChunkSize);
        QNetworkRequest request(QUrl(setup->url + QStringLiteral("/v1/files/upload/u1/chunks/%1").arg(next++)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
        QNetworkReply* reply = nam.put(request, file.read(kChunkSize));
        ++running;
        // reply is captured by value since the loop variable is gone when the handler runs.
        QObject::connect(reply, &QNetworkReply::finished, [&, reply] {
          failed = failed || reply->error() != QNetworkReply::NoError;
          // The reply is still emitting its signal, so it may only be deleted later, from the
          // event loop.
          reply->deleteLater();
          --running;
          pump();
          // Tested after pump(), which has by then refilled the window. Nothing running and next
          // at 64 means the last reply is in.
          if (running == 0 && next == count) wait.finish();
        });
      }
    };
    pump();
    wait.run();
    if (failed) state.SkipWithError("plain piecewise upload failed");
    seconds += timer.nsecsElapsed() / 1e9;
  }
  report(state, startRss);
  recordRate(state, "upload_plain_pieces", seconds);
}

void BM_WorkerUpload(benchmark::State& state) {
  MediaUploader uploader(QUrl(setup->url), "bench-token");
  resetPeak();
  const double startRss = residentMiB();
  double seconds = 0;
  int n = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    // One uploader serves all iterations, so each job gets its own key (k1, k2, k3) and the
    // handlers ignore signals for other keys.
    const QString key = QStringLiteral("k%1").arg(++n);
    Waiter wait;
    int code = 0;
    QMetaObject::Connection ok = QObject::connect(&uploader, &MediaUploader::finished, [&](QString, QString k) {
      if (k == key) wait.finish();
    });
    QMetaObject::Connection bad = QObject::connect(&uploader, &MediaUploader::failed, [&](QString, QString k, int c) {
      if (k != key) return;
      code = c;
      wait.finish();
    });
    UploadJob job;
    job.convId = QStringLiteral("s_1_2");
    job.clientMsgId = key;
    job.path = setup->source;
    job.name = QStringLiteral("source.bin");
    job.mime = QStringLiteral("application/octet-stream");
    uploader.upload(job);
    wait.run();
    // The uploader outlives this iteration, while the handlers refer to its wait and code. Left
    // connected, they would touch dead locals at the next signal.
    QObject::disconnect(ok);
    QObject::disconnect(bad);
    if (code != 0) state.SkipWithError(("worker upload failed: " + std::to_string(code)).c_str());
    seconds += timer.nsecsElapsed() / 1e9;
  }
  report(state, startRss);
  recordRate(state, "upload_worker", seconds);
}

void BM_PlainDownload(benchmark::State& state) {
  QNetworkAccessManager nam;
  const QString target = setup->dir + QStringLiteral("/plain_download.bin");
  resetPeak();
  const double startRss = residentMiB();
  double seconds = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    QFile out(target);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(setup->url + QStringLiteral("/plain"))));
    Waiter wait;
    // Writing pieces as they arrive keeps the 256 MiB body from piling up in the reply; the
    // finished handler takes whatever is left.
    QObject::connect(reply, &QNetworkReply::readyRead, [&] { out.write(reply->readAll()); });
    QObject::connect(reply, &QNetworkReply::finished, [&] {
      out.write(reply->readAll());
      wait.finish();
    });
    wait.run();
    // Closing flushes QFile's buffer, without which the size checked next could fall short.
    out.close();
    if (reply->error() != QNetworkReply::NoError || QFileInfo(target).size() != kFileSize)
      state.SkipWithError("plain download failed");
    delete reply;
    seconds += timer.nsecsElapsed() / 1e9;
  }
  report(state, startRss);
  recordRate(state, "download_plain", seconds);
  QFile::remove(target);
}

// The same bytes as plain ranged GETs of the workers' range size, one at a time like the download job.
void BM_PlainDownloadRanges(benchmark::State& state) {
  QNetworkAccessManager nam;
  const QString target = setup->dir + QStringLiteral("/plain_ranges.bin");
  resetPeak();
  const double startRss = residentMiB();
  double seconds = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    QFile out(target);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    qint64 offset = 0;
    bool failed = false;
    Waiter wait;
    std::function<void()> next = [&] {
      if (offset >= kFileSize || failed) {
        wait.finish();
        return;
      }
      QNetworkRequest request(QUrl(setup->url + QStringLiteral("/blob")));
      // Range ends are inclusive: the first range is 0 to 4194303, and the last starts at
      // 264241152 and ends at 268435455.
      const qint64 last = qMin(kFileSize, offset + kChunkSize) - 1;
      request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + '-' + QByteArray::number(last));
      QNetworkReply* reply = nam.get(request);
      QObject::connect(reply, &QNetworkReply::finished, [&, reply] {
        const QByteArray body = reply->readAll();
        // An empty body counts as a failure, since offset would not move and the same range would
        // be requested forever.
        failed = reply->error() != QNetworkReply::NoError || body.isEmpty();
        reply->deleteLater();
        out.write(body);
        // Advances by what actually arrived, so a short answer is followed by a range starting
        // right behind it.
        offset += body.size();
        next();
      });
    };
    next();
    wait.run();
    out.close();
    if (failed || QFileInfo(target).size() != kFileSize) state.SkipWithError("plain ranged download failed");
    seconds += timer.nsecsElapsed() / 1e9;
  }
  report(state, startRss);
  recordRate(state, "download_plain_ranges", seconds);
  QFile::remove(target);
}

void BM_WorkerDownload(benchmark::State& state) {
  const QString folder = setup->dir + QStringLiteral("/files");
  MediaDownloader downloader(QUrl(setup->url), "bench-token", folder);
  const QString target = downloader.targetPath(QStringLiteral("1"), QStringLiteral("source.bin"));
  resetPeak();
  const double startRss = residentMiB();
  double seconds = 0;
  for (auto _ : state) {
    // Removed before the timer starts, so the printed ratio leaves this out, while the framework's
    // own time includes it.
    QFile::remove(target);
    QElapsedTimer timer;
    timer.start();
    Waiter wait;
    int code = 0;
    QMetaObject::Connection ok =
        QObject::connect(&downloader, &MediaDownloader::finished, [&](QString) { wait.finish(); });
    QMetaObject::Connection bad = QObject::connect(&downloader, &MediaDownloader::failed, [&](QString, int c) {
      code = c;
      wait.finish();
    });
    downloader.download(QStringLiteral("1"), QStringLiteral("source.bin"));
    wait.run();
    QObject::disconnect(ok);
    QObject::disconnect(bad);
    if (code != 0) state.SkipWithError(("worker download failed: " + std::to_string(code)).c_str());
    seconds += timer.nsecsElapsed() / 1e9;
  }
  report(state, startRss);
  recordRate(state, "download_worker", seconds);
  QFile::remove(target);
}

// The work happens in the peer and in other threads while this one waits, so rates must rest on
// wall time, not on this thread's CPU time.
BENCHMARK(BM_PlainUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PlainUploadPieces)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WorkerUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PlainDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PlainDownloadRanges)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WorkerDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void printRatio(const char* what, const char* worker, const char* plain) {
  // A benchmark filter may leave out either side. Testing with count() first also keeps operator[]
  // from inserting a zero rate.
  if (!bytesPerSecond.count(worker) || !bytesPerSecond.count(plain)) return;
  const double w = bytesPerSecond[worker] / double(1 << 20);
  const double p = bytesPerSecond[plain] / double(1 << 20);
  std::printf("%s: workers %.0f MiB/s, plain QNetworkAccessManager %.0f MiB/s, ratio %.0f%% (goal >= 50%%)\n", what, w,
              p, 100.0 * w / p);
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first, so that the child neither prepares files nor starts a peer of its own. The four
  // arguments are the program, "--peer", the source path and the digest.
  if (argc >= 4 && std::strcmp(argv[1], "--peer") == 0) return runPeer(argc, argv);
  QCoreApplication app(argc, argv);
  Setup s;
  setup = &s;
  s.dir = benchDir();
  s.source = s.dir + QStringLiteral("/source.bin");
  // The source must be complete before startPeer() hashes it and the peer opens it.
  if (!makeSource(s.source) || !startPeer(s)) {
    std::fprintf(stderr, "could not prepare the source file or start the peer\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  printRatio("upload, one request", "upload_worker", "upload_plain");
  printRatio("upload, 4 MiB pieces", "upload_worker", "upload_plain_pieces");
  printRatio("download, one request", "download_worker", "download_plain");
  printRatio("download, 4 MiB ranges", "download_worker", "download_plain_ranges");
  // The peer's event loop has no end of its own, so it is killed and then waited for.
  s.peer.kill();
  s.peer.waitForFinished(5000);
  return 0;
}
