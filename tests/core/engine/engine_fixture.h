/*
 * Lets a test play the server for a ChatEngine: frames the engine sends are parsed and kept, and
 * replies are built as serialized bytes and fed back through onFrame. The transport and the
 * listener append to one shared log of strings, so a test can check the relative order of sends
 * and callbacks. An engine has to be made, started, told that the transport opened and given an
 * auth reply, in that order; goOnline does all four. Replies copy the sequence number of the
 * recorded request, so the request must have been sent first.
 */
#pragma once

// A ChatEngine over a scripted transport, a recording listener, a hand-driven clock and a
// real store in a fresh temporary folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/chat_engine.h"
#include "core/engine/engine_listener.h"
#include "core/engine/server_clock.h"
#include "core/engine/transport.h"
#include "core/proto/auth.pb.h"
#include "core/proto/frame.pb.h"
#include "core/proto/protocol.pb.h"
#include "core/store/message_store.h"

namespace pellumo::testing {

// These names end up in the event log that tests compare as text, so renaming one changes the
// expected logs. A command not listed here still gets a distinct name made of its number, for
// example "CMD99" for 99.
inline std::string cmdName(int cmd) {
  switch (cmd) {
    case v1::CMD_HEARTBEAT: return "HEARTBEAT";
    case v1::CMD_AUTH: return "AUTH";
    case v1::CMD_SEND_MSG: return "SEND_MSG";
    case v1::CMD_PUSH_ACK: return "PUSH_ACK";
    case v1::CMD_SYNC: return "SYNC";
    case v1::CMD_MSG_OP: return "MSG_OP";
    case v1::CMD_READ_REPORT: return "READ_REPORT";
    case v1::CMD_TYPING: return "TYPING";
    case v1::CMD_READ_MEMBERS: return "READ_MEMBERS";
    default: return "CMD" + std::to_string(cmd);
  }
}

// An outgoing frame with its envelope already decoded. The payload stays serialized, because its
// message type depends on the command and is named by the caller of as().
struct SentFrame {
  int cmd = 0;
  uint64_t seq = 0;
  std::string payload;

  template <typename T>
  T as() const {
    // A payload that does not parse is reported as a non-fatal failure and whatever was read is
    // still returned, so the test runs on. The wire format carries no type name, so a wrong T may
    // parse without complaint; choose T to match cmd.
    T message;
    EXPECT_TRUE(message.ParseFromString(payload)) << cmdName(cmd);
    return message;
  }
};

// Accepts (or refuses) every frame and writes "send:<CMD>", "open" and "close" into the
// shared event log.
class FakeTransport : public Transport {
 public:
  // The log is borrowed and must outlive the transport.
  explicit FakeTransport(std::vector<std::string>* log) : log_(log) {}

  // Opening only counts and logs. It does not call back into the engine, so the test has to call
  // onTransportOpened itself.
  void open() override {
    ++opens;
    log_->push_back("open");
  }
  void close() override {
    ++closes;
    log_->push_back("close");
  }
  bool send(const std::string& bytes) override {
    v1::Frame frame;
    EXPECT_TRUE(frame.ParseFromString(bytes));
    // Recorded before the check on accepting, so a refused attempt can still be seen. With
    // accepting set to false, one send adds an entry to rawFrames, adds nothing to frames or the
    // log, and returns false.
    rawFrames.push_back(bytes);
    if (!accepting) return false;
    frames.push_back(SentFrame{static_cast<int>(frame.cmd()), frame.seq(), frame.payload()});
    log_->push_back("send:" + cmdName(frame.cmd()));
    return true;
  }

  std::vector<SentFrame> take() {
    auto out = std::move(frames);
    // A moved-from vector has no guaranteed contents, so it is cleared explicitly. Afterwards
    // last() no longer finds earlier requests, and helpers such as answerAuth need the engine to
    // send a new one first.
    frames.clear();
    return out;
  }
  std::vector<SentFrame> of(int cmd) const {
    std::vector<SentFrame> out;
    for (const SentFrame& f : frames) {
      if (f.cmd == cmd) out.push_back(f);
    }
    return out;
  }
  // Searches from the back, so a resent command yields its newest frame. The reference points into
  // frames and may dangle after the next accepted send or a take().
  const SentFrame& last(int cmd) const {
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
      if (it->cmd == cmd) return *it;
    }
    ADD_FAILURE() << "no frame " << cmdName(cmd);
    // Gives the caller something valid to refer to after the failure is recorded; its sequence
    // number is 0 and its payload is empty.
    static SentFrame none;
    return none;
  }

  bool accepting = true;
  int opens = 0;
  int closes = 0;
  std::vector<SentFrame> frames;
  std::vector<std::string> rawFrames;  // every send attempt, refused ones too

 private:
  std::vector<std::string>* log_;
};

// Turns engine callbacks into colon-separated entries such as "read:s1:u2:7", and keeps typed
// copies of some arguments for tests that need more than text. Log lines are the exception and
// stay out of the shared log.
class RecordingListener : public EngineListener {
 public:
  explicit RecordingListener(std::vector<std::string>* log) : log_(log) {}

  void onConnectionState(ConnectionState state, const ConnectionInfo& info) override {
    states.push_back(state);
    log_->push_back(std::string("state:") + connectionStateName(state));
  }
  void onConversationChanged(const std::string& convId) override {
    changed.push_back(convId);
    log_->push_back("changed:" + convId);
    // Runs after the change is recorded but while the engine is still inside its callback, so a
    // test can look at the store or call the engine at exactly that moment.
    if (onChanged) onChanged(convId);
  }
  void onSendFailed(const std::string& convId, const std::string& clientMsgId, int32_t code) override {
    log_->push_back("failed:" + convId + ":" + clientMsgId + ":" + std::to_string(code));
  }
  void onKickedOut(int32_t reason) override { log_->push_back("kicked:" + std::to_string(reason)); }
  void onReadUpdated(const std::string& convId, const std::string& userId, uint64_t readSeq) override {
    log_->push_back("read:" + convId + ":" + userId + ":" + std::to_string(readSeq));
  }
  void onTyping(const std::string& convId, const std::string& userId) override {
    log_->push_back("typing:" + convId + ":" + userId);
  }
  void onPresence(const std::string& userId, bool online, int64_t lastSeenMs) override {
    log_->push_back("presence:" + userId + ":" + (online ? "1" : "0") + ":" + std::to_string(lastSeenMs));
  }
  void onNotify(const std::string& type, std::string_view payload) override {
    log_->push_back("notify:" + type + ":" + std::string(payload));
    // The log entry above owns a copy of the payload, while this view still points at the caller's
    // bytes.
    notifiedPayload = payload;
  }
  void onOpResult(const std::string& convId, const std::string& clientOpId, int32_t code) override {
    log_->push_back("op:" + convId + ":" + clientOpId + ":" + std::to_string(code));
  }
  void onReadMembersResult(uint64_t queryId, const ReadMembersResult& result, int32_t code) override {
    // Stored whatever the code is, so failed queries also add an entry and the positions match the
    // "members:" entries in the log.
    members.push_back(result);
    log_->push_back("members:" + std::to_string(queryId) + ":" + std::to_string(code));
  }
  void onLog(const std::string& line) override { lines.push_back(line); }

  std::vector<ConnectionState> states;
  std::vector<std::string> changed;
  std::vector<ReadMembersResult> members;
  std::vector<std::string> lines;  // the log lines, apart from the event log
  std::string_view notifiedPayload;  // the last notice's, as handed over (valid only as long as its frame)
  std::function<void(const std::string&)> onChanged;

 private:
  std::vector<std::string>* log_;
};

// Builders of what the server sends.
inline std::string frameBytes(int cmd, uint64_t seq, int32_t code, const std::string& payload) {
  v1::Frame frame;
  frame.set_cmd(static_cast<v1::Cmd>(cmd));
  frame.set_seq(seq);
  frame.set_code(code);
  frame.set_payload(payload);
  return frame.SerializeAsString();
}

inline v1::Message textMessage(const std::string& convId, uint64_t seq, const std::string& text,
                               const std::string& sender = "u2", const std::string& clientMsgId = "") {
  v1::Message m;
  m.set_conv_id(convId);
  m.set_seq(seq);
  m.set_sender_id(sender);
  // Without an explicit id, one is derived from the conversation and sequence number: "s1" and 5
  // give "c-s1-5". Building the same pair twice therefore gives the same client id, as a
  // redelivered message would have.
  m.set_client_msg_id(clientMsgId.empty() ? "c-" + convId + "-" + std::to_string(seq) : clientMsgId);
  // The time grows with the sequence number, so sorting by either gives the same order; sequence 5
  // gives 1700000000005.
  m.set_send_time_ms(1700000000000LL + static_cast<int64_t>(seq));
  m.set_type(v1::MSG_TEXT);
  m.mutable_text()->set_text(text);
  return m;
}

// The operation is itself a message with its own seq in the conversation, while targets lists the
// messages it acts on. Sender and operator are the same user here, and no client id or send time
// is set.
inline v1::Message opMessage(const std::string& convId, uint64_t seq, v1::OpType type,
                             const std::vector<uint64_t>& targets, const std::string& operatorId = "u2") {
  v1::Message m;
  m.set_conv_id(convId);
  m.set_seq(seq);
  m.set_sender_id(operatorId);
  m.set_type(v1::MSG_OP);
  v1::MsgOp* op = m.mutable_op();
  op->set_type(type);
  op->set_conv_id(convId);
  for (uint64_t t : targets) op->add_seqs(t);
  op->set_operator_id(operatorId);
  op->set_op_time_ms(1700000009999LL);
  return m;
}

inline std::string pushFrame(const std::vector<v1::Message>& messages) {
  v1::PushMsg push;
  for (const v1::Message& m : messages) *push.add_messages() = m;
  // A push answers no request, so it carries sequence number 0 and code 0.
  return frameBytes(v1::CMD_PUSH_MSG, 0, 0, push.SerializeAsString());
}

// Needs a running test, since current_test_info() is null outside one. The folder is named after
// suite and test, which keeps tests apart when they run in parallel under the same base.
inline std::string scratchDir(const std::string& area) {
  const char* base = std::getenv("PELLUMO_TEST_TMP");
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::filesystem::path dir = std::filesystem::path(base != nullptr ? base : "/tmp") / area /
                              (std::string(info->test_suite_name()) + "." + info->name());
  // Clears what an earlier run of the same test left behind, so the store starts empty. Nothing
  // removes the folder after the test.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

class EngineFixture : public ::testing::Test {
 protected:
  static constexpr const char* kSelf = "u1";

  // The clock's callback reads localMs at each call, so a test moves time by assigning to that
  // field and never has to sleep.
  EngineFixture() : transport(&log), listener(&log), clock([this] { return localMs; }) {
    dir = scratchDir("engine");
    store = std::make_unique<MessageStore>();
    EXPECT_TRUE(store->open(dir + "/pellumo.db")) << store->lastError();
  }

  // Calling this again acts like an app restart over the same store, transport and listener. The
  // new engine is built before the old one is destroyed, and references returned earlier then
  // dangle.
  ChatEngine& makeEngine() {
    ChatEngine::Config config{kSelf, "token-1", 4, "dev-1", "model-x", "0.1.16", "en", dir + "/files"};
    engine = std::make_unique<ChatEngine>(std::move(config), store.get(), &transport, &listener, &clock,
                                          [this] { return "id" + std::to_string(++nextId); });
    return *engine;
  }

  // Opens the transport and answers the authentication with success.
  void goOnline(int64_t serverTimeMs = 0) {
    // An engine the test has made and prepared beforehand is kept.
    if (!engine) makeEngine();
    engine->start();
    engine->onTransportOpened();
    answerAuth(0, serverTimeMs);
    // A failed ASSERT leaves only this helper; the calling test carries on unless it checks for
    // fatal failures.
    ASSERT_EQ(engine->connectionState(), ConnectionState::online);
  }

  // Answers the newest auth request, so the engine must already have sent one. A non-zero code
  // plays a refusal.
  void answerAuth(int32_t code, int64_t serverTimeMs = 0) {
    v1::AuthResp resp;
    resp.set_user_id(kSelf);
    resp.set_server_time_ms(serverTimeMs);
    engine->onFrame(frameBytes(v1::CMD_AUTH, transport.last(v1::CMD_AUTH).seq, code, resp.SerializeAsString()));
  }

  // The transport drops and the machine reconnects and authenticates again.
  void reconnect() {
    // Needs an existing engine and, unlike goOnline, does not check the state reached at the end.
    engine->onTransportClosed();
    engine->start();
    engine->onTransportOpened();
    answerAuth(0);
  }

  void respond(const SentFrame& request, int32_t code, const std::string& payload) {
    // The reply bytes are complete before onFrame runs, so request may refer into transport.frames
    // even if the engine sends more frames while handling the reply.
    engine->onFrame(frameBytes(request.cmd, request.seq, code, payload));
  }

  // Answers the outstanding sync request with an empty last page.
  void finishSync() { respond(transport.last(v1::CMD_SYNC), 0, v1::SyncResp().SerializeAsString()); }

  std::vector<StoredMessage> rows(const std::string& convId) { return store->history(convId, 0, 1000); }

  std::vector<std::string> takeLog() {
    // Only the contents move out; the vector stays in place because the transport and the listener
    // hold its address.
    auto out = std::move(log);
    log.clear();
    return out;
  }

  // Declaration order matters: the log is built before the two recorders that point to it, and the
  // engine, declared after everything it borrows, is destroyed before the store, clock, listener
  // and transport.
  std::vector<std::string> log;
  FakeTransport transport;
  RecordingListener listener;
  long long localMs = 1000000;
  ServerClock clock;
  std::string dir;
  std::unique_ptr<MessageStore> store;
  std::unique_ptr<ChatEngine> engine;
  int nextId = 0;
};

}  // namespace pellumo::testing
