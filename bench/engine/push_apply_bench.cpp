// Pushed messages applied end to end: frame bytes -> parse -> file-backed store -> push
// acknowledgements -> change announcements. Frames carry 100 messages over 50 conversations.
// The raw-insert benchmark measures what the store alone takes for the same rows.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/chat_engine.h"
#include "core/engine/engine_listener.h"
#include "core/engine/message_rows.h"
#include "core/engine/server_clock.h"
#include "core/engine/transport.h"
#include "core/proto/auth.pb.h"
#include "core/proto/frame.pb.h"
#include "core/proto/protocol.pb.h"
#include "core/store/message_store.h"

namespace pellumo {
namespace {

constexpr int kMessagesPerFrame = 100;
constexpr int kConversations = 50;
constexpr int kFramesPerChunk = 200;

class CountingTransport : public Transport {
 public:
  void open() override {}
  void close() override {}
  bool send(const std::string& bytes) override {
    ++sent;
    last = bytes;
    return true;
  }
  uint64_t sent = 0;
  std::string last;
};

class QuietListener : public EngineListener {
 public:
  void onConnectionState(ConnectionState, const ConnectionInfo&) override {}
  void onConversationChanged(const std::string&) override { ++changed; }
  void onSendFailed(const std::string&, const std::string&, int32_t) override {}
  void onKickedOut(int32_t) override {}
  uint64_t changed = 0;
};

std::string freshDir(const std::string& name) {
  const char* base = std::getenv("PELLUMO_BENCH_TMP");
  const std::filesystem::path dir =
      std::filesystem::path(base != nullptr ? base : std::filesystem::temp_directory_path().string()) /
      ("pellumo-bench-" + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

std::string numbered(const char* prefix, uint64_t n, const char* suffix = "") {
  std::string out(prefix);
  out += std::to_string(n);
  out += suffix;
  return out;
}

// Produces messages with fresh sequence numbers, round-robin over the conversations.
class MessageSource {
 public:
  v1::Message next() {
    const int conv = static_cast<int>(counter_ % kConversations);
    const uint64_t seq = counter_ / kConversations + 1;
    ++counter_;
    v1::Message m;
    m.set_conv_id(numbered("g_", 1000 + conv));
    m.set_conv_type(v1::CONV_GROUP);
    m.set_seq(seq);
    m.set_client_msg_id(numbered("", counter_, "0123456789abcdef0123456789abcdef"));
    m.set_sender_id(numbered("u", 20000 + conv));
    m.set_send_time_ms(1700000000000LL + static_cast<int64_t>(counter_));
    m.set_type(v1::MSG_TEXT);
    m.mutable_text()->set_text(numbered("message number ", counter_, " with a few words of text"));
    return m;
  }

  std::vector<std::string> frames(int count) {
    std::vector<std::string> out;
    out.reserve(count);
    for (int f = 0; f < count; ++f) {
      v1::PushMsg push;
      for (int i = 0; i < kMessagesPerFrame; ++i) *push.add_messages() = next();
      v1::Frame frame;
      frame.set_cmd(v1::CMD_PUSH_MSG);
      frame.set_payload(push.SerializeAsString());
      out.push_back(frame.SerializeAsString());
    }
    return out;
  }

 private:
  uint64_t counter_ = 0;
};

void BM_PushFramesAppliedEndToEnd(benchmark::State& state) {
  const std::string dir = freshDir("push");
  MessageStore store;
  if (!store.open(dir + "/pellumo.db")) {
    state.SkipWithError(store.lastError().c_str());
    return;
  }
  long long localMs = 1000000;
  ServerClock clock([&localMs] { return localMs; });
  CountingTransport transport;
  QuietListener listener;
  ChatEngine engine(ChatEngine::Config{"u1", "t", 4, "d", "m", "v", "en", dir}, &store, &transport, &listener,
                    &clock);
  engine.start();
  engine.onTransportOpened();
  v1::Frame auth;
  if (!auth.ParseFromString(transport.last)) {
    state.SkipWithError("no authentication frame");
    return;
  }
  v1::Frame answer;
  answer.set_cmd(v1::CMD_AUTH);
  answer.set_seq(auth.seq());
  engine.onFrame(answer.SerializeAsString());
  if (engine.connectionState() != ConnectionState::online) {
    state.SkipWithError("engine did not come online");
    return;
  }

  MessageSource source;
  std::vector<std::string> frames = source.frames(kFramesPerChunk);
  size_t next = 0;
  const uint64_t acksBefore = transport.sent;
  for (auto _ : state) {
    if (next == frames.size()) {
      state.PauseTiming();
      frames = source.frames(kFramesPerChunk);
      next = 0;
      state.ResumeTiming();
    }
    engine.onFrame(frames[next++]);
  }
  state.SetItemsProcessed(state.iterations() * kMessagesPerFrame);
  state.counters["acks_per_frame"] =
      static_cast<double>(transport.sent - acksBefore) / static_cast<double>(state.iterations());
  state.counters["rows"] = static_cast<double>(store.maxSeqByConversation().size());
  engine.shutdown();
}
BENCHMARK(BM_PushFramesAppliedEndToEnd)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The engine's own share: frames whose messages were all seen before are parsed, checked
// against the sequence tracker and dropped without a store write.
void BM_PushFramesOfRepeats(benchmark::State& state) {
  const std::string dir = freshDir("repeats");
  MessageStore store;
  if (!store.open(dir + "/pellumo.db")) {
    state.SkipWithError(store.lastError().c_str());
    return;
  }
  long long localMs = 1000000;
  ServerClock clock([&localMs] { return localMs; });
  CountingTransport transport;
  QuietListener listener;
  ChatEngine engine(ChatEngine::Config{"u1", "t", 4, "d", "m", "v", "en", dir}, &store, &transport, &listener,
                    &clock);
  MessageSource source;
  const std::vector<std::string> frames = source.frames(20);
  for (const std::string& frame : frames) engine.onFrame(frame);
  size_t next = 0;
  for (auto _ : state) {
    engine.onFrame(frames[next]);
    next = (next + 1) % frames.size();
  }
  state.SetItemsProcessed(state.iterations() * kMessagesPerFrame);
}
BENCHMARK(BM_PushFramesOfRepeats)->Unit(benchmark::kMicrosecond)->MinTime(1.0)->UseRealTime();

// The store's own limit for the same rows: one batch of 100 upserts per "frame".
void BM_StoreRawInsert(benchmark::State& state) {
  const std::string dir = freshDir("raw");
  MessageStore store;
  if (!store.open(dir + "/pellumo.db")) {
    state.SkipWithError(store.lastError().c_str());
    return;
  }
  MessageSource source;
  std::vector<StoredMessage> rows;
  for (auto _ : state) {
    state.PauseTiming();
    rows.clear();
    for (int i = 0; i < kMessagesPerFrame; ++i) {
      const v1::Message m = source.next();
      rows.push_back(toStoredMessage(m, m.SerializeAsString()));
    }
    state.ResumeTiming();
    MessageStore::BatchScope batch(&store);
    for (const StoredMessage& row : rows) store.upsert(row);
  }
  state.SetItemsProcessed(state.iterations() * kMessagesPerFrame);
}
BENCHMARK(BM_StoreRawInsert)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace
}  // namespace pellumo

BENCHMARK_MAIN();
