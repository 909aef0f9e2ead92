// Fifty pictures sent at once into an open chat: the main thread's time per picture, from the
// files handed to the binder until every message is acknowledged, and the process's peak memory
// while they travel. Real store, engine host, binder and upload worker; the test peer runs on a
// thread of its own (so its work is not counted as the client's) and throws the uploaded bytes
// away (so the server's copy is not counted either).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>


#include <atomic>
#include <memory>
#include <utility>

#include "core/engine/chat_engine.h"
#include "core/engine/connection_state.h"
#include "core/store/message_store.h"
#include "bench/support/bench_app.h"
#include "desktop/chat/actions/chat_panel_parts.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/list/decoded_thumbnails.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/media_uploader.h"
#include "desktop/ui/i18n.h"
#include "tests/support/frame_peer.h"
#include "tests/support/peak_memory.h"
#include "tests/support/test_peer.h"

namespace {

using namespace pellumo;
using namespace pellumo::desktop;
using pellumo::testing::FramePeer;
using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;
using pellumo::testing::TestPeer;

const QString kChat = QStringLiteral("s_100_200");
constexpr int kPictures = 50;
constexpr qint64 kChunkBytes = 512 * 1024;

QApplication& app() { return pellumo::bench::benchApplication("media_send_bench"); }

using pellumo::bench::threadCpuSeconds;

// A real picture (so the MIME type and size are read as for a photo) padded to `bytes` with
// noise after the image's end.
QByteArray pictureBytes(qint64 bytes, quint32 seed) {
  static const QByteArray photo = [] {
    QImage image(1600, 1200, QImage::Format_RGB32);
    image.fill(QColor(90, 140, 200));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
  }();
  QByteArray out = photo;
  const qint64 pad = bytes - out.size();
  if (pad <= 0) return out;
  QByteArray noise((pad + 3) / 4 * 4, Qt::Uninitialized);
  QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
  out.append(noise.left(pad));
  return out;
}

// The server's upload service, answering on the peer's thread and keeping no bytes.
PeerResponse fileService(const PeerRequest& request, const QByteArray& base, std::atomic<int>& nextId) {
  const QList<QByteArray> parts = request.path.split('/');
  if (request.method == "POST" && request.path == "/v1/files/init") {
    const qint64 size = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("size")).toInteger();
    const QByteArray id = "up" + QByteArray::number(nextId++);
    const qint64 count = (size + kChunkBytes - 1) / kChunkBytes;
    return PeerResponse::envelope(0, R"({"upload_id":")" + id + R"(","chunk_size":)" + QByteArray::number(kChunkBytes) +
                                         R"(,"chunk_count":)" + QByteArray::number(count) + R"(,"uploaded_chunks":[]})");
  }
  if (request.method == "PUT" && parts.value(3) == "upload") return PeerResponse::envelope(0, "{}");
  if (request.method == "POST" && parts.value(3) == "upload" && parts.value(5) == "complete") {
    const QByteArray id = "f" + parts.value(4);
    return PeerResponse::envelope(0, R"({"file_id":")" + id + R"(","url":")" + base + "/blob/" + id +
                                         R"(","thumb_url":"","width":1600,"height":1200,"duration_ms":0})");
  }
  return PeerResponse::envelope(0, "{}");
}

// The test peer and its frame peer on a thread of their own.
struct PeerOnThread {
  PeerOnThread() {
    peer = new TestPeer;
    frames = new FramePeer(peer, peer);
    frames->setRecording(false);
    peer->moveToThread(&thread);
    thread.start();
    QMetaObject::invokeMethod(
        peer,
        [this] {
          ok = peer->start();
          http = peer->httpUrl();
          ws = peer->wsUrl();
          const QByteArray base = http.toUtf8();
          peer->setHandler([this, base](const PeerRequest& request) {
            peer->clearRequests();  // the peer would keep every uploaded byte otherwise
            return fileService(request, base, nextId);
          });
        },
        Qt::BlockingQueuedConnection);
  }
  ~PeerOnThread() {
    QMetaObject::invokeMethod(peer, [this] { delete peer; }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
  }

  QThread thread;
  TestPeer* peer = nullptr;
  FramePeer* frames = nullptr;
  std::atomic<int> nextId{1};
  bool ok = false;
  QString http;
  QString ws;
};

// An open one-to-one chat with the binder and a real upload worker.
struct OpenChat {
  OpenChat() {
    app();
    i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n"));
    EngineHostOptions options;
    options.webSocketUrl = QUrl(peer.ws);
    options.dataDir = dir.path();
    options.userId = "100";
    options.token = "token";
    options.tickIntervalMs = 1000;
    host = std::make_unique<EngineHost>(options);
    ok = peer.ok && host->start() && TestPeer::waitFor([this] {
           return host->engine() != nullptr && host->engine()->connectionState() == ConnectionState::online;
         });
    uploader = std::make_unique<MediaUploader>(QUrl(peer.http), "token");
    binder = std::make_unique<ChatBinder>(host.get(), nullptr, i18n, QStringLiteral("100"));
    binder->setUploader(uploader.get());
    panel = std::make_unique<ChatPanel>(i18n, nullptr, false);
    installChatPanelParts(i18n, panel.get());
    panel->resize(720, 900);
    panel->show();
    binder->show(kChat, panel.get());
  }

  // Runs the event loop (sleeping when idle) until nothing waits to be sent, or the time is up.
  // The store is asked only after the engine announced a change, so that the waiting itself adds
  // little to the main thread's time.
  bool waitAllSent(int timeoutMs) {
    QEventLoop loop;
    QTimer check;
    bool done = false;
    bool changed = true;
    QObject::connect(host.get(), &EngineHost::conversationChanged, &loop, [&] { changed = true; });
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
      if (!std::exchange(changed, false)) return;
      if (host->store()->pendingMessages().empty()) {
        done = true;
        loop.quit();
      }
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start(50);
    loop.exec();
    return done;
  }

  // The application exists before the peer's thread and sockets are made.
  bool appReady = (app(), true);
  PeerOnThread peer;
  I18n i18n;
  QTemporaryDir dir;
  bool ok = false;
  std::unique_ptr<EngineHost> host;
  std::unique_ptr<MediaUploader> uploader;
  std::unique_ptr<ChatBinder> binder;
  std::unique_ptr<ChatPanel> panel;
};

// range(0): MiB per picture.
void BM_SendFiftyPictures(benchmark::State& state) {
  OpenChat chat;
  if (!chat.ok) {
    state.SkipWithError("engine did not come online");
    return;
  }
  QStringList paths;
  for (int i = 0; i < kPictures; ++i) {
    const QString path = chat.dir.path() + QStringLiteral("/photo%1.png").arg(i);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(pictureBytes(state.range(0) * 1048576, quint32(i + 1)));
    paths << path;
  }
  double sendMs = 0;
  double totalMs = 0;
  double wallMs = 0;
  long peakKb = 0;
  long baseKb = 0;
  quint64 reloads = 0;
  quint64 applied = 0;
  quint64 decodes = 0;
  quint64 kept = 0;
  int builtRows = 0;
  bool sent = true;
  for (auto _ : state) {
    TestPeer::waitFor([] { return false; }, 50);
    baseKb = pellumo::desktop::test::residentKb();
    (void)pellumo::desktop::test::resetPeakResident();
    const quint64 reloadsBefore = chat.binder->reloadCount();
    const quint64 appliedBefore = chat.binder->changesApplied();
    const quint64 rendersBefore = DecodedThumbnails::shared().renderCount();
    const quint64 hitsBefore = DecodedThumbnails::shared().hitCount();
    QElapsedTimer wall;
    wall.start();
    const double cpu = threadCpuSeconds();
    chat.binder->sendFiles(chat.panel.get(), kChat, paths);
    sendMs = (threadCpuSeconds() - cpu) * 1000;
    sent = chat.waitAllSent(300000);
    totalMs = (threadCpuSeconds() - cpu) * 1000;
    wallMs = double(wall.elapsed());
    peakKb = pellumo::desktop::test::peakResidentKb();
    reloads = chat.binder->reloadCount() - reloadsBefore;
    applied = chat.binder->changesApplied() - appliedBefore;
    decodes = DecodedThumbnails::shared().renderCount() - rendersBefore;
    kept = DecodedThumbnails::shared().hitCount() - hitsBefore;
    builtRows = chat.panel->messageList()->builtRowCount();
    state.SetIterationTime(totalMs / 1000);
  }
  if (!sent) state.SkipWithError("not every picture was sent in time");
  state.counters["picture_MiB"] = double(state.range(0));
  state.counters["send_call_ms_per_picture"] = sendMs / kPictures;
  state.counters["main_thread_ms_per_picture"] = totalMs / kPictures;
  state.counters["wall_s"] = wallMs / 1000;
  state.counters["peak_rss_MiB"] = double(peakKb) / 1024;
  state.counters["peak_over_start_MiB"] = double(peakKb - baseKb) / 1024;
  state.counters["reloads"] = double(reloads);
  // Of those, the change notices answered from the changed rows alone.
  state.counters["changes_applied"] = double(applied);
  // Thumbnails decoded from the files and served from the decoded ones, and the row widgets
  // that exist at the end (only those near the viewport are built).
  state.counters["thumb_decodes"] = double(decodes);
  state.counters["thumb_kept"] = double(kept);
  state.counters["built_rows"] = double(builtRows);
}
BENCHMARK(BM_SendFiftyPictures)->Arg(1)->Arg(4)->Arg(16)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
