// Feeds an authenticated ChatEngine over a fresh file-backed store with a sequence of
// frames and host calls decoded from the input: raw frames, structured pushes, answers to
// the engine's own requests (well-formed or not), other pushes, compose and operation calls,
// ticks and reconnects. Afterwards the database must still pass PRAGMA integrity_check.

#include <fuzzer/FuzzedDataProvider.h>
#include <sqlite3.h>
#include <unistd.h>
#include <google/protobuf/stubs/logging.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/chat_engine.h"
#include "core/engine/engine_listener.h"
#include "core/engine/server_clock.h"
#include "core/engine/transport.h"
#include "core/proto/auth.pb.h"
#include "core/proto/frame.pb.h"
#include "core/proto/protocol.pb.h"
#include "core/store/message_store.h"
#include "core/util/base64.h"

namespace pellumo {
namespace {

// Small fixed pools make separate steps hit the same conversations and users, so messages,
// operations and answers meet in the store instead of each landing somewhere new.
const char* const kConvs[] = {"g_1", "g_2", "s_1_2", "c_3", "", "g_10"};
const char* const kUsers[] = {"u1", "u2", "u3", ""};

// What is needed to answer a request later: its command and the sequence number that the answer
// must repeat.
struct Sent {
  int cmd = 0;
  uint64_t seq = 0;
};

// Stands in for the network. It records what the engine sends, and the test itself reports opening
// and closing, which is why open() and close() do nothing.
class FuzzTransport : public Transport {
 public:
  void open() override {}
  void close() override {}
  bool send(const std::string& bytes) override {
    v1::Frame frame;
    if (!frame.ParseFromString(bytes)) std::abort();  // the engine must always send valid frames
    // A refused frame is still checked for validity but not recorded, so no answer to it is
    // generated.
    if (refuse) return false;
    sent.push_back(Sent{static_cast<int>(frame.cmd()), frame.seq()});
    // Keeps the latest 64 requests, dropping the oldest, so answers are drawn from fairly recent
    // ones.
    if (sent.size() > 64) sent.erase(sent.begin());
    return true;
  }
  bool refuse = false;
  std::vector<Sent> sent;
};

// Calls back into the engine now and then, as a host may.
class FuzzListener : public EngineListener {
 public:
  void onConnectionState(ConnectionState, const ConnectionInfo&) override {}
  void onConversationChanged(const std::string& convId) override {
    // The length test makes re-entry depend on the conversation: "g_1" with 3 characters calls
    // back, "g_10" with 4 and "s_1_2" with 5 do not. The same input thus behaves the same on every
    // run.
    if (engine != nullptr && reenter && convId.size() % 3 == 0) engine->markRead(convId, 1, false);
  }
  void onSendFailed(const std::string&, const std::string&, int32_t) override {}
  void onKickedOut(int32_t) override {}
  ChatEngine* engine = nullptr;
  bool reenter = false;
};

// The count must be at least 1, since count - 1 would wrap around for an empty pool.
std::string pick(FuzzedDataProvider& in, const char* const* values, size_t count) {
  return values[in.ConsumeIntegralInRange<size_t>(0, count - 1)];
}

// Text as the desktop layer hands it over: always valid UTF-8 (here plain ASCII).
std::string text(FuzzedDataProvider& in, size_t maxLength) {
  std::string out = in.ConsumeRandomLengthString(maxLength);
  // Folds each byte into the 95 printable ASCII characters from space to tilde: byte 200 gives 200
  // % 95 = 10, and 32 + 10 = 42 is '*'. The unsigned cast keeps the remainder from being negative.
  for (char& c : out) c = static_cast<char>(' ' + static_cast<unsigned char>(c) % 95);
  return out;
}

std::string conv(FuzzedDataProvider& in) { return pick(in, kConvs, std::size(kConvs)); }
std::string user(FuzzedDataProvider& in) { return pick(in, kUsers, std::size(kUsers)); }

// Yields zero to four numbers, which may repeat and may include 0. The 0 to 40 range matches that
// of generated messages, so operations often name a message that exists.
std::vector<uint64_t> seqs(FuzzedDataProvider& in) {
  std::vector<uint64_t> out(in.ConsumeIntegralInRange<size_t>(0, 4));
  for (uint64_t& s : out) s = in.ConsumeIntegralInRange<uint64_t>(0, 40);
  return out;
}

v1::MsgOp makeOp(FuzzedDataProvider& in) {
  v1::MsgOp op;
  op.set_type(static_cast<v1::OpType>(in.ConsumeIntegralInRange<int>(0, 6)));
  op.set_conv_id(conv(in));
  for (uint64_t s : seqs(in)) op.add_seqs(s);
  // The edit body is drawn independently of the type, so an edit may lack its new text and another
  // operation may carry one.
  if (in.ConsumeBool()) {
    op.mutable_edit()->set_type(v1::MSG_TEXT);
    op.mutable_edit()->mutable_text()->set_text(text(in, 16));
  }
  op.set_operator_id(user(in));
  op.set_op_time_ms(in.ConsumeIntegral<int64_t>());
  op.set_op_version(in.ConsumeIntegralInRange<uint64_t>(0, 50));
  return op;
}

// Type, body and flags are drawn separately, so a message may claim one type and carry another's
// body. The engine has to cope with such mismatches.
v1::Message makeMessage(FuzzedDataProvider& in) {
  v1::Message m;
  m.set_conv_id(conv(in));
  m.set_seq(in.ConsumeIntegralInRange<uint64_t>(0, 40));
  // Ten possible client ids make duplicates likely; in the other case the field stays unset.
  if (in.ConsumeBool()) m.set_client_msg_id("c" + std::to_string(in.ConsumeIntegralInRange<int>(0, 9)));
  m.set_sender_id(user(in));
  m.set_send_time_ms(in.ConsumeIntegral<int64_t>());
  static const v1::MsgType kTypes[] = {v1::MSG_TEXT, v1::MSG_IMAGE, v1::MSG_FILE, v1::MSG_CARD,
                                       v1::MSG_OP,   v1::MSG_SYSTEM, v1::MSG_UNSPECIFIED};
  m.set_type(kTypes[in.ConsumeIntegralInRange<size_t>(0, std::size(kTypes) - 1)]);
  // Five of the six values set a body, and 5 leaves the message without one.
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: m.mutable_text()->set_text(text(in, 24)); break;
    case 1: m.mutable_media()->set_name(text(in, 12)); break;
    case 2: *m.mutable_op() = makeOp(in); break;
    case 3: m.mutable_card()->set_nickname(text(in, 8)); break;
    case 4: m.mutable_location()->set_name(text(in, 8)); break;
    default: break;
  }
  // Two draws must both be true, so with evenly spread input a flag is set about once in four and
  // most messages remain ordinary.
  m.set_recalled(in.ConsumeBool() && in.ConsumeBool());
  m.set_deleted(in.ConsumeBool() && in.ConsumeBool());
  m.set_edited(in.ConsumeBool() && in.ConsumeBool());
  return m;
}

std::string frameBytes(int cmd, uint64_t seq, int32_t code, const std::string& payload) {
  v1::Frame frame;
  frame.set_cmd(static_cast<v1::Cmd>(cmd));
  frame.set_seq(seq);
  frame.set_code(code);
  frame.set_payload(payload);
  return frame.SerializeAsString();
}

// A well-formed answer payload for the request's command, or raw bytes.
std::string answerPayload(FuzzedDataProvider& in, int cmd) {
  // Half of the answers are arbitrary bytes, to exercise the engine's handling of payloads it
  // cannot decode.
  if (in.ConsumeBool()) return in.ConsumeRandomLengthString(64);
  switch (cmd) {
    case v1::CMD_AUTH: {
      v1::AuthResp r;
      r.set_server_time_ms(in.ConsumeIntegral<int64_t>());
      return r.SerializeAsString();
    }
    case v1::CMD_SEND_MSG: {
      v1::SendMsgAck a;
      a.set_seq(in.ConsumeIntegralInRange<uint64_t>(0, 40));
      a.set_send_time_ms(in.ConsumeIntegral<int64_t>());
      return a.SerializeAsString();
    }
    case v1::CMD_SYNC: {
      v1::SyncResp r;
      // Messages, operations and the two "more" flags are independent, so a page can be empty and
      // still claim that more follows.
      for (size_t i = in.ConsumeIntegralInRange<size_t>(0, 5); i > 0; --i) *r.add_messages() = makeMessage(in);
      for (size_t i = in.ConsumeIntegralInRange<size_t>(0, 2); i > 0; --i) *r.add_ops() = makeOp(in);
      r.set_has_more(in.ConsumeBool());
      r.set_ops_has_more(in.ConsumeBool());
      return r.SerializeAsString();
    }
    case v1::CMD_MSG_OP: {
      v1::MsgOpAck a;
      a.set_seq(in.ConsumeIntegralInRange<uint64_t>(0, 40));
      a.set_op_version(in.ConsumeIntegralInRange<uint64_t>(0, 50));
      return a.SerializeAsString();
    }
    case v1::CMD_READ_MEMBERS: {
      v1::ReadMembersResp r;
      r.add_read()->set_user_id(user(in));
      r.add_unread(user(in));
      r.set_read_count(in.ConsumeIntegral<uint32_t>());
      return r.SerializeAsString();
    }
    // Commands without a shaped answer here get an empty payload.
    default: return {};
  }
}

// Either arbitrary bytes or a hand-built JSON page of up to four Base64-encoded messages.
std::string historyPage(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return in.ConsumeRandomLengthString(64);
  std::string page = "{\"messages_pb\":[";
  for (size_t i = in.ConsumeIntegralInRange<size_t>(0, 4); i > 0; --i) {
    page += "\"" + base64Encode(makeMessage(in).SerializeAsString()) + "\",";
  }
  // Each message above ends with a comma, so the list is closed with one last empty element to
  // keep the JSON valid.
  page += "\"\"],\"has_more\":";
  page += in.ConsumeBool() ? "true}" : "false}";
  return page;
}

// Checks the file through a connection of its own, so it must run after the store under test has
// been closed.
bool integrityOk(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    // SQLite may hand back a handle even when opening fails, and it has to be closed as well.
    sqlite3_close(db);
    return false;
  }
  sqlite3_stmt* stmt = nullptr;
  // The chain stops at the first failure, so the column is read only when there is a row. A sound
  // database answers with a single "ok"; a different text, or no row, counts as damage.
  bool ok = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW &&
            std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) == "ok";
  // Finalized before closing, because sqlite3_close() refuses to close a connection that still has
  // open statements. Finalizing null does nothing.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return ok;
}

// Brings the engine online by answering its auth request with code 0. The search runs from the
// newest frame back, since after a reconnect the list can still hold earlier auth requests with
// old sequence numbers. If none was recorded, for example because the transport refuses frames,
// the engine is left unauthenticated.
void authenticate(ChatEngine& engine, FuzzTransport& transport) {
  engine.start();
  engine.onTransportOpened();
  for (auto it = transport.sent.rbegin(); it != transport.sent.rend(); ++it) {
    if (it->cmd == v1::CMD_AUTH) {
      // Returns straight after this call: the engine may send from inside onFrame(), which changes
      // the vector and invalidates the iterator.
      engine.onFrame(frameBytes(v1::CMD_AUTH, it->seq, 0, std::string()));
      return;
    }
  }
}

// Performs one action chosen by the input. Each case consumes what it needs from the same stream,
// so the input bytes fully determine the sequence of actions.
void step(FuzzedDataProvider& in, ChatEngine& engine, FuzzTransport& transport, long long& localMs) {
  switch (in.ConsumeIntegralInRange<int>(0, 11)) {
    case 0:
      engine.onFrame(in.ConsumeRandomLengthString(256));
      return;
    case 1: {
      v1::PushMsg push;
      for (size_t i = in.ConsumeIntegralInRange<size_t>(0, 6); i > 0; --i) *push.add_messages() = makeMessage(in);
      engine.onFrame(frameBytes(v1::CMD_PUSH_MSG, 0, 0, push.SerializeAsString()));
      return;
    }
    case 2: {
      if (transport.sent.empty()) return;
      // Copied rather than referenced, because handling the answer can make the engine send and so
      // change the vector.
      const Sent request = transport.sent[in.ConsumeIntegralInRange<size_t>(0, transport.sent.size() - 1)];
      // Zero fills three of the eight slots, so success comes up more often than any single error.
      static const int32_t kCodes[] = {0, 0, 0, 1003, 2001, 2002, 3005, -7};
      const int32_t code = kCodes[in.ConsumeIntegralInRange<size_t>(0, std::size(kCodes) - 1)];
      // About one answer in ten carries a command drawn at random while keeping the request's
      // sequence number, which tests answers that match by number but not by kind.
      const int cmd = in.ConsumeIntegralInRange<int>(0, 9) == 0 ? in.ConsumeIntegralInRange<int>(0, 31) : request.cmd;
      engine.onFrame(frameBytes(cmd, request.seq, code, answerPayload(in, cmd)));
      return;
    }
    case 3: {
      static const int kPushes[] = {v1::CMD_MSG_OP,   v1::CMD_READ_NOTIFY, v1::CMD_TYPING, v1::CMD_PRESENCE,
                                    v1::CMD_NOTIFY,   v1::CMD_KICK_OUT,    v1::CMD_SYNC,   0};
      const int cmd = kPushes[in.ConsumeIntegralInRange<size_t>(0, std::size(kPushes) - 1)];
      std::string payload;
      if (cmd == v1::CMD_MSG_OP && in.ConsumeBool()) {
        payload = makeOp(in).SerializeAsString();
      } else if (cmd == v1::CMD_NOTIFY && in.ConsumeBool()) {
        v1::Notify notify;
        notify.set_type("delivered");
        // The pool ids contain nothing that needs escaping, so the concatenated text is valid
        // JSON. The sequence number is drawn as a signed 32-bit value and may be negative.
        notify.set_payload("{\"conv_id\":\"" + conv(in) + "\",\"user_id\":\"u2\",\"seq\":" +
                           std::to_string(in.ConsumeIntegral<int32_t>()) + "}");
        payload = notify.SerializeAsString();
      } else {
        payload = in.ConsumeRandomLengthString(64);
      }
      engine.onFrame(frameBytes(cmd, 0, 0, payload));
      return;
    }
    case 4:
      engine.composeText(conv(in), in.ConsumeIntegralInRange<int>(0, 4), text(in, 16),
                         QuoteRef{in.ConsumeIntegralInRange<uint64_t>(0, 3), user(in), "q"}, {user(in)});
      return;
    case 5: {
      const std::string c = conv(in);
      switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: engine.recall(c, in.ConsumeIntegralInRange<uint64_t>(0, 40)); break;
        case 1: engine.edit(c, in.ConsumeIntegralInRange<uint64_t>(0, 40), text(in, 8)); break;
        case 2: engine.deleteMessages(c, seqs(in), in.ConsumeBool()); break;
        case 3: engine.clearHistory(c, in.ConsumeIntegralInRange<uint64_t>(0, 40)); break;
        case 4: engine.queryReadMembers(c, in.ConsumeIntegralInRange<uint64_t>(0, 40)); break;
        default: engine.clearLocalUpTo(c, in.ConsumeIntegralInRange<uint64_t>(0, 40)); break;
      }
      return;
    }
    case 6:
      engine.markRead(conv(in), in.ConsumeIntegralInRange<uint64_t>(0, 40), in.ConsumeBool());
      engine.sendTyping(conv(in));
      return;
    case 7:
      engine.importHistory(conv(in), historyPage(in));
      return;
    case 8:
      // The one place where local time moves, by 0 to 70000 ms and never backwards. The following
      // tick() lets the engine act on timeouts that have come due.
      localMs += in.ConsumeIntegralInRange<int64_t>(0, 70000);
      engine.tick();
      return;
    case 9:
      engine.onTransportClosed();
      // Otherwise the connection stays down, so later steps also run against a disconnected
      // engine.
      if (in.ConsumeBool()) authenticate(engine, transport);
      return;
    case 10:
      // Refusal is drawn about once in four and lasts until this case is chosen again.
      transport.refuse = in.ConsumeBool() && in.ConsumeBool();
      engine.addSyncConversations({conv(in)});
      return;
    default: {
      const std::string c = conv(in);
      if (in.ConsumeBool()) {
        // Uses the same "id0" to "id9" names as the id generator given to the engine, so it can
        // hit messages composed earlier.
        engine.retry(c, "id" + std::to_string(in.ConsumeIntegralInRange<int>(0, 9)));
      } else {
        engine.deleteFailedMessage(c, "id" + std::to_string(in.ConsumeIntegralInRange<int>(0, 9)));
      }
      return;
    }
  }
}

// A memory-backed folder when there is one: a fresh database per input is then cheap.
std::string workDir() {
  // Created once per process; the process id in the name keeps parallel fuzzing processes out of
  // each other's database.
  static const std::string dir = [] {
    std::error_code ec;
    // With the error code overload a failed check yields false instead of throwing, and the
    // system's temporary folder is used.
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                       : std::filesystem::temp_directory_path();
    const auto path = base / ("pellumo-fuzz-engine-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    return path.string();
  }();
  return dir;
}

}  // namespace
}  // namespace pellumo

// Malformed frames are the point here; protobuf's complaints about them are only noise.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  google::protobuf::SetLogHandler([](google::protobuf::LogLevel, const char*, int, const std::string&) {});
  return 0;
}

// Runs one input against its own database and engine: copy the prepared file, authenticate, take
// the steps, shut down, then check the file. State does not carry over between inputs, so a crash
// can be reproduced from its input alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pellumo;
  const std::string dir = workDir();
  const std::string path = dir + "/pellumo.db";
  const std::string empty = dir + "/empty.db";
  // The static makes this run once per process. The store is closed when the lambda returns,
  // before the file is first copied.
  static const bool templateReady = [&empty] {
    MessageStore store;  // migrated once; every input starts from a copy of it
    return store.open(empty);
  }();
  if (!templateReady) std::abort();
  // The -wal and -shm files belong to the previous input's database; left in place, SQLite could
  // apply them to the new copy. Removing a file that does not exist is not an error.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  std::filesystem::copy_file(empty, path);

  FuzzedDataProvider in(data, size);
  {
    // The engine is declared last, so it is destroyed first, while the store, clock, transport and
    // listener it points to still exist. The enclosing block ends before the integrity check, so
    // the store has closed its file by then.
    auto store = std::make_unique<MessageStore>();
    if (!store->open(path)) std::abort();
    long long localMs = 1000000;
    ServerClock clock([&localMs] { return localMs; });
    FuzzTransport transport;
    FuzzListener listener;
    int ids = 0;
    // The engine runs as "u1", which is also in the user pool, so some generated messages appear
    // to be its own. Generated ids repeat after ten: the eleventh is "id0" again, which tests
    // clashes with messages already stored.
    ChatEngine engine(ChatEngine::Config{"u1", "t", 4, "d", "m", "v", "en", dir}, store.get(), &transport,
                      &listener, &clock, [&ids] { return "id" + std::to_string(ids++ % 10); });
    // The engine takes the listener in its constructor, so the link back can only be set
    // afterwards.
    listener.engine = &engine;
    listener.reenter = in.ConsumeBool();
    authenticate(engine, transport);
    // Ends when the input is used up or after 64 steps, which bounds the time one input can take.
    for (int steps = 0; steps < 64 && in.remaining_bytes() > 0; ++steps) step(in, engine, transport, localMs);
    engine.shutdown();
  }
  if (!integrityOk(path)) std::abort();
  return 0;
}
