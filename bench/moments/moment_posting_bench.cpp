// B10: posting nine images as a posting run does it (the nine files going up together on the few
// uploaders made for the run), against the sum of the nine single upload times, on the local test peer (goal: the
// run at most half the sum, the album's order kept).
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include "bench/support/bench_app.h"
#include "core/engine/upload_result.h"
#include "desktop/host/media_uploader.h"
#include "desktop/host/upload_job.h"
#include "desktop/moments/moment_media_uploads.h"
#include "tests/desktop/host/fake_file_service.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

UploadJob job(int index, const QString& path) {
  UploadJob upload;
  upload.convId = QStringLiteral("moment");
  upload.clientMsgId = QStringLiteral("moment-%1").arg(index);
  upload.path = path;
  upload.name = QStringLiteral("p%1.jpg").arg(index);
  upload.mime = QStringLiteral("image/jpeg");
  upload.purpose = QStringLiteral("moment");
  return upload;
}

// Waits for one upload through `uploader`; its time in milliseconds, or -1.
double uploadOne(MediaUploader& uploader, const UploadJob& upload) {
  bool done = false;
  bool ok = false;
  auto finished = QObject::connect(&uploader, &MediaUploader::finished, [&](const QString&, const QString& key, const UploadResult&) {
    if (key == upload.clientMsgId) done = ok = true;
  });
  auto failed = QObject::connect(&uploader, &MediaUploader::failed, [&](const QString&, const QString& key, int) {
    if (key == upload.clientMsgId) done = true;
  });
  QElapsedTimer timer;
  timer.start();
  uploader.upload(upload);
  testing::TestPeer::waitFor([&] { return done; }, 20000);
  QObject::disconnect(finished);
  QObject::disconnect(failed);
  return ok ? timer.nsecsElapsed() / 1e6 : -1;
}

void BM_PostNineImages(benchmark::State& state) {
  bench::benchApplication("moments_bench");
  testing::TestPeer peer;
  if (!peer.start()) {
    state.SkipWithError("no peer");
    return;
  }
  test::FakeFileService files(peer);
  files.chunkSize = 262144;
  QTemporaryDir dir;
  QStringList paths;
  for (int i = 0; i < 9; ++i) {
    const QString path = dir.filePath(QStringLiteral("p%1.jpg").arg(i));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(1 << 20, char('a' + i)));
    paths.append(path);
  }
  const QUrl api(peer.httpUrl());
  double sumMs = 0;
  double runMs = 0;
  double threads = 0;
  double runGuiCpuMs = 0;
  bool orderKept = false;
  for (auto _ : state) {
    // Each file on its own: the sum of the nine upload times.
    sumMs = 0;
    {
      MediaUploader single(api, "token");
      for (int i = 0; i < 9; ++i) sumMs += uploadOne(single, job(100 + i, paths[i]));
    }
    // The run: the nine files go up together on the uploaders (threads) made for the post.
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = bench::threadCpuSeconds();
    auto uploads = std::make_unique<MomentMediaUploads>(
        [&api] { return std::make_unique<MediaUploader>(api, "token"); }, paths, QHash<QString, QString>());
    QStringList ids;
    bool failed = false;
    QObject::connect(uploads.get(), &MomentMediaUploads::finished, [&](const QStringList& done) { ids = done; });
    QObject::connect(uploads.get(), &MomentMediaUploads::failed, [&](int) { failed = true; });
    uploads->start();
    testing::TestPeer::waitFor([&] { return !ids.isEmpty() || failed; }, 60000);
    uploads.reset();
    runMs = timer.nsecsElapsed() / 1e6;
    runGuiCpuMs = (bench::threadCpuSeconds() - cpuBefore) * 1000.0;
    threads = std::min<int>(9, MomentMediaUploads::kLanes);
    // The album keeps the chosen order: the i-th id holds the i-th file.
    orderKept = ids.size() == 9;
    for (int i = 0; orderKept && i < 9; ++i) orderKept = files.files.value(ids[i]).content.at(0) == char('a' + i);
  }
  state.counters["sum_of_uploads_ms"] = sumMs;
  state.counters["run_ms"] = runMs;
  state.counters["run_over_sum"] = sumMs > 0 ? runMs / sumMs : 0;
  state.counters["uploader_threads"] = threads;
  state.counters["order_kept"] = orderKept ? 1 : 0;
  // The GUI thread's CPU during the run, the local peer's serving included: the run cannot be
  // shorter than this.
  state.counters["run_gui_cpu_ms"] = runGuiCpuMs;
}
BENCHMARK(BM_PostNineImages)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pellumo::desktop
