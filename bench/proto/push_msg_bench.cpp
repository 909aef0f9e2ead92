// A PushMsg frame of 100 text messages, as the engine encodes and decodes it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/proto/frame.pb.h"
#include "core/proto/message.pb.h"
#include "core/proto/protocol.pb.h"

namespace {

using namespace pellumo;

// Shared by the builder, the round-trip check and the item counts, so changing it here keeps all
// three in step.
constexpr int kMessages = 100;

v1::PushMsg makePush() {
  v1::PushMsg push;
  for (int i = 0; i < kMessages; ++i) {
    v1::Message* message = push.add_messages();
    message->set_conv_id("g_100234");
    message->set_conv_type(v1::CONV_GROUP);
    message->set_seq(50000 + static_cast<std::uint64_t>(i));
    char id[33];
    // Zero-padded to 32 hex digits, which with the terminator fills the 33-byte buffer exactly; i
    // = 10 ends in 5eed000a.
    std::snprintf(id, sizeof id, "%032x", 0x5eed0000 + i);
    message->set_client_msg_id(id);
    message->set_sender_id("10000" + std::to_string(i % 7));
    message->set_send_time_ms(1700000000000 + i * 1500);
    message->set_type(v1::MSG_TEXT);
    message->mutable_text()->set_text("Meeting moved to 15:30, room 4B. 会议改到三点半。 #" +
                                      std::to_string(i));
    // Ten of the hundred messages (0, 10, ... 90) carry a mention.
    if (i % 10 == 0) message->mutable_text()->add_at_users("all");
  }
  return push;
}

// Serializes twice: the push becomes the payload bytes, then the frame wraps them, so the
// messages' bytes are written again as part of the frame.
std::string encodeFrame(const v1::PushMsg& push, std::uint64_t seq) {
  v1::Frame frame;
  frame.set_cmd(v1::CMD_PUSH_MSG);
  frame.set_seq(seq);
  frame.set_payload(push.SerializeAsString());
  return frame.SerializeAsString();
}

bool decodeFrame(const std::string& bytes, v1::PushMsg& push) {
  v1::Frame frame;
  // The && order matters: the payload is parsed as a PushMsg only once the frame has parsed and
  // its command matches.
  return frame.ParseFromString(bytes) && frame.cmd() == v1::CMD_PUSH_MSG &&
         push.ParseFromString(frame.payload());
}

void BM_PushMsgFrameEncodeParse(benchmark::State& state) {
  const v1::PushMsg push = makePush();
  std::uint64_t seq = 1;
  for (auto _ : state) {
    const std::string bytes = encodeFrame(push, seq++);
    // A fresh message each round keeps its allocation and destruction in the measured time.
    v1::PushMsg got;
    if (!decodeFrame(bytes, got) || got.messages_size() != kMessages) {
      state.SkipWithError("round trip failed");
      // SkipWithError does not leave the loop by itself.
      break;
    }
    benchmark::DoNotOptimize(got);
  }
  // Counts messages, not frames, so the reported rate is messages per second.
  state.SetItemsProcessed(state.iterations() * kMessages);
  // Encoded with a fixed seq, so the size does not depend on how many iterations ran.
  state.counters["frame_bytes"] = static_cast<double>(encodeFrame(push, 1).size());
}
BENCHMARK(BM_PushMsgFrameEncodeParse);

void BM_PushMsgFrameEncode(benchmark::State& state) {
  const v1::PushMsg push = makePush();
  std::uint64_t seq = 1;
  for (auto _ : state) benchmark::DoNotOptimize(encodeFrame(push, seq++));
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_PushMsgFrameEncode);

void BM_PushMsgFrameParse(benchmark::State& state) {
  // Encoded once before the loop, so only parsing is timed.
  const std::string bytes = encodeFrame(makePush(), 1);
  for (auto _ : state) {
    v1::PushMsg got;
    benchmark::DoNotOptimize(decodeFrame(bytes, got));
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}
BENCHMARK(BM_PushMsgFrameParse);

}  // namespace

BENCHMARK_MAIN();
