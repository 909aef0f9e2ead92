// Sent messages through EngineHost, a real WebSocket over loopback and the local peer, which runs
// on a thread of its own and acknowledges each send: compose -> store -> frame -> ack -> store.
// Sequential: one message in flight (pure round-trip latency). Windowed: up to 64 in flight.
// Each run sends 10,000 messages; counters give messages per second and latency percentiles.
// The store lives under the temporary folder: TMPDIR=/dev/shm takes the disk flushes out.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/chat_engine.h"
#include "desktop/host/engine_host.h"
#include "tests/support/frame_peer.h"
#include "tests/support/test_peer.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::FramePeer;
using pellumo::testing::TestPeer;

constexpr int kMessages = 10000;
const std::string kChat = "s_10001_10002";

// The peer and its event loop on their own thread.
class PeerThread : public QThread {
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
    FramePeer frames(&peer);
    frames.setRecording(false);
    urlPromise_.set_value(peer.start() ? peer.wsUrl() : QString());
    exec();
  }

 private:
  std::promise<QString> urlPromise_;
};

class HostRig {
 public:
  HostRig() {
    url_ = peerThread_.start();
    dataDir_ = QDir::tempPath() + QStringLiteral("/pellumo-host-bench-") + QUuid::createUuid().toString(QUuid::Id128);
    EngineHostOptions o;
    o.webSocketUrl = QUrl(url_);
    o.dataDir = dataDir_;
    o.userId = "10001";
    o.token = "bench";
    o.platform = 4;
    o.deviceId = "bench-device";
    o.appVersion = "0.1.16";
    o.language = "zh-CN";
    o.tickIntervalMs = 1000;
    host_ = std::make_unique<EngineHost>(std::move(o));
    QObject::connect(host_.get(), &EngineHost::conversationChanged, [this](const QString&) {
      if (!composing_) ackTimes_.push_back(clock_.nsecsElapsed());
    });
    clock_.start();
    ok_ = !url_.isEmpty() && host_->start() &&
          TestPeer::waitFor([this] { return host_->engine()->connectionState() == ConnectionState::online; }, 10000);
  }
  ~HostRig() {
    host_.reset();
    peerThread_.stop();
    QDir(dataDir_).removeRecursively();
  }

  [[nodiscard]] bool ok() const { return ok_; }

  // Sends kMessages with at most `window` unacknowledged; latencies in microseconds.
  bool run(int window, std::vector<double>* latencies, double* seconds) {
    ackTimes_.clear();
    std::vector<qint64> sendTimes;
    sendTimes.reserve(kMessages);
    const qint64 begin = clock_.nsecsElapsed();
    while (int(ackTimes_.size()) < kMessages) {
      while (int(sendTimes.size()) < kMessages && int(sendTimes.size() - ackTimes_.size()) < window) {
        sendTimes.push_back(clock_.nsecsElapsed());
        composing_ = true;
        const std::string id = host_->engine()->sendText(kChat, 1, "benchmark message");
        composing_ = false;
        if (id.empty()) return false;
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      if (clock_.nsecsElapsed() - begin > 120'000'000'000LL) return false;  // give up after 2 minutes
    }
    *seconds = double(clock_.nsecsElapsed() - begin) / 1e9;
    latencies->clear();
    // One connection, answered in order: the k-th acknowledgement belongs to the k-th send.
    for (int i = 0; i < kMessages; ++i) latencies->push_back(double(ackTimes_[i] - sendTimes[i]) / 1000.0);
    return true;
  }

 private:
  PeerThread peerThread_;
  QString url_;
  QString dataDir_;
  std::unique_ptr<EngineHost> host_;
  QElapsedTimer clock_;
  std::vector<qint64> ackTimes_;
  bool composing_ = false;
  bool ok_ = false;
};

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
  return values[index];
}

void roundTrips(benchmark::State& state) {
  HostRig rig;
  if (!rig.ok()) {
    state.SkipWithError("the host did not come online against the local peer");
    return;
  }
  const int window = int(state.range(0));
  std::vector<double> latencies;
  double seconds = 0;
  double totalSeconds = 0;
  for (auto _ : state) {
    if (!rig.run(window, &latencies, &seconds)) {
      state.SkipWithError("messages were not acknowledged");
      return;
    }
    state.SetIterationTime(seconds);
    totalSeconds += seconds;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kMessages);
  state.counters["msgs_per_s"] = double(state.iterations()) * kMessages / totalSeconds;
  state.counters["median_us"] = percentile(latencies, 0.5);
  state.counters["p99_us"] = percentile(latencies, 0.99);
}

BENCHMARK(roundTrips)->Name("EngineHost/SendAck10k/window")->Arg(1)->Arg(64)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pellumo::desktop

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
