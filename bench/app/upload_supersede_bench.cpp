// How long the GUI thread is held when a second background or avatar upload replaces one still
// running: the controller cancels the old key and queues the new job on the same uploader. The
// baseline in the same run is deleting a busy uploader, which stops and waits for its thread.
// The peer runs on a thread of its own and answers every request after 1.5 s, so the first
// upload is always in flight when the second starts.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <future>
#include <memory>

#include "desktop/host/media_uploader.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

class SlowPeerThread : public QThread {
 public:
  QString start() {
    std::future<QString> url = urlPromise_.get_future();
    QThread::start();
    return url.get();
  }
  void stop() {
    quit();
    wait();
  }

 protected:
  void run() override {
    TestPeer peer;
    peer.setHandler([](const PeerRequest&) {
      PeerResponse response = PeerResponse::envelope(1005);
      response.delayMs = 1500;
      return response;
    });
    urlPromise_.set_value(peer.start() ? peer.httpUrl() : QString());
    exec();
  }

 private:
  std::promise<QString> urlPromise_;
};

UploadJob jobFor(const QString& path, int n) {
  UploadJob job;
  job.convId = QStringLiteral("avatar");
  job.clientMsgId = QStringLiteral("avatar-%1").arg(n);
  job.path = path;
  job.name = QStringLiteral("a.jpg");
  job.mime = QStringLiteral("image/jpeg");
  job.purpose = QStringLiteral("avatar");
  return job;
}

struct Fixture {
  Fixture() {
    url = peer.start();
    path = dir.filePath(QStringLiteral("a.jpg"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(256 * 1024, 'x'));
  }
  ~Fixture() { peer.stop(); }
  SlowPeerThread peer;
  QString url;
  QTemporaryDir dir;
  QString path;
};

Fixture* fixture = nullptr;

void runBusy(MediaUploader& uploader, const QString& path, int n) {
  uploader.upload(jobFor(path, n));
  // Long enough for the worker to have the request out.
  QElapsedTimer wait;
  wait.start();
  while (wait.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void BM_SupersedeRunningUpload(benchmark::State& state) {
  MediaUploader uploader(QUrl(fixture->url), "token");
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    runBusy(uploader, fixture->path, ++n);
    state.ResumeTiming();
    uploader.cancel(QStringLiteral("avatar-%1").arg(n));
    uploader.upload(jobFor(fixture->path, ++n));
    state.PauseTiming();
    uploader.cancel(QStringLiteral("avatar-%1").arg(n));
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SupersedeRunningUpload)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DeleteBusyUploaderBaseline(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto uploader = std::make_unique<MediaUploader>(QUrl(fixture->url), "token");
    runBusy(*uploader, fixture->path, ++n);
    state.ResumeTiming();
    uploader.reset();
  }
}
BENCHMARK(BM_DeleteBusyUploaderBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace pellumo::desktop

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  pellumo::desktop::Fixture peer;
  pellumo::desktop::fixture = &peer;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
