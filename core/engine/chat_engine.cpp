// Construction, lifecycle, frame exchange, authentication and heartbeat.
#include "core/engine/chat_engine.h"

#include <utility>

#include "core/engine/client_ids.h"
#include "core/engine/engine_listener.h"
#include "core/engine/server_clock.h"
#include "core/engine/transport.h"
#include "core/engine/viewed_field.h"
#include "core/proto/auth.pb.h"
#include "core/proto/frame.pb.h"
#include "core/store/message_store.h"

namespace pellumo {

namespace {

ConnectionMachine::Options connectionOptions() {
  ConnectionMachine::Options options;
  options.connectTimeoutMs = 10000;
  options.authTimeoutMs = 10000;
  options.heartbeatIntervalMs = 25000;
  options.receiveTimeoutMs = 60000;
  options.provenAfterMs = 30000;
  options.syncedProvenAfterMs = 5000;
  options.backoff = Backoff::Options{1000, 60000, 2.0, 0.2};
  return options;
}

}  // namespace

ChatEngine::ChatEngine(Config&& config, MessageStore* store, Transport* transport,
                       EngineListener* listener, ServerClock* clock,
                       std::function<std::string()> idGenerator)
    : userId_(std::move(config.userId)),
      token_(std::move(config.token)),
      platform_(config.platform),
      deviceId_(std::move(config.deviceId)),
      model_(std::move(config.model)),
      appVersion_(std::move(config.appVersion)),
      language_(std::move(config.language)),
      mediaDir_(std::move(config.mediaDir)),
      store_(store),
      transport_(transport),
      listener_(listener),
      clock_(clock),
      idGenerator_(idGenerator ? std::move(idGenerator) : std::function<std::string()>(newClientId)),
      connection_(this, connectionOptions(), {}),
      syncRetry_(connectionOptions().backoff, {}),
      storeBackoff_(connectionOptions().backoff, {}),
      maxWaitingBytes_(config.maxWaitingBytes) {
  loadSyncCursor();
  loadGaps();
}

void ChatEngine::readStoredSequences() { (void)seqs(); }

SeqTracker& ChatEngine::seqs() {
  if (!std::exchange(seqsSeeded_, true)) {
    seqTracker_.seed(store_->maxSeqByConversation());
    applySavedGaps();
  }
  return seqTracker_;
}

ChatEngine::~ChatEngine() = default;

int64_t ChatEngine::now() const { return static_cast<int64_t>(clock_->localNow()); }

// --- Lifecycle ---

void ChatEngine::start() { connection_.start(now()); }

void ChatEngine::shutdown() {
  connection_.stop();
  closedByMachine_ = false;
  pendingRequests_.clear();
  pendingSends_.clear();
  pendingOps_.clear();
  pendingReadQueries_.clear();
  dropWorkLeft();
}

void ChatEngine::setToken(const std::string& token) {
  token_ = token;
  connection_.start(now());
}

void ChatEngine::setNetworkAvailable(bool up) { connection_.setNetworkAvailable(up, now()); }

void ChatEngine::tick() {
  connection_.tick(now());
  settleClosedByMachine();
  if (syncInFlight_ != 0 || !isOnline()) return;
  // Messages that could not be stored, and a sync held back meanwhile, are asked for again once
  // the wait is over, in case the disk has room again and nothing else arrives to show it. The
  // next try waits longer, also when this one's answer never comes.
  if ((!unstored_.empty() || syncOwed_) && now() >= syncHeldUntilMs_) {
    syncHeldUntilMs_ = now() + storeBackoff_.next();
    sendSync();
    return;
  }
  // A sync that got an error answer, and what last pages left behind, once their wait is over.
  if (syncRetryAtMs_ != 0 && now() >= syncRetryAtMs_) retryBehind();
}

void ChatEngine::onTransportOpened() { connection_.onTransportOpened(now()); }

void ChatEngine::onTransportClosed() {
  closedByMachine_ = false;
  dropOutstanding();
  connection_.onTransportClosed(now());
}

void ChatEngine::dropOutstanding() {
  // Unacknowledged sends stay pending in the store and go out after the next authentication.
  pendingRequests_.clear();
  pendingSends_.clear();
  dropWorkLeft();
  failPendingOps();
  failPendingReadQueries();
}

// A transport closed by the engine reports no closed event, so its requests would otherwise
// wait forever: an operation in flight at a receive time-out or a kick-out is reported lost
// just as at a reported closure.
void ChatEngine::settleClosedByMachine() {
  if (!closedByMachine_) return;
  closedByMachine_ = false;
  dropOutstanding();
}

// --- ConnectionActions ---

void ChatEngine::openTransport() { transport_->open(); }

void ChatEngine::closeTransport() {
  transport_->close();
  closedByMachine_ = true;
}

void ChatEngine::sendAuth() {
  v1::AuthReq request;
  request.set_token(token_);
  v1::DeviceInfo* device = request.mutable_device();
  device->set_platform(static_cast<v1::Platform>(platform_));
  device->set_device_id(deviceId_);
  device->set_model(model_);
  device->set_app_version(appVersion_);
  device->set_language(language_);
  authSentAtMs_ = now();
  sendTracked(v1::CMD_AUTH, request.SerializeAsString());
}

void ChatEngine::sendHeartbeat() { sendTracked(v1::CMD_HEARTBEAT, std::string()); }

void ChatEngine::onConnectionState(ConnectionState state, const ConnectionInfo& info) {
  listener_->onConnectionState(state, info);
}

// --- Frame exchange ---

uint64_t ChatEngine::sendFrame(int32_t command, const std::string& payload, bool track) {
  v1::Frame frame;
  frame.set_cmd(static_cast<v1::Cmd>(command));
  const uint64_t seq = nextFrameSeq_++;
  frame.set_seq(seq);
  frame.set_payload(payload);
  if (!transport_->send(frame.SerializeAsString())) return 0;
  if (track) pendingRequests_[seq] = command;
  return seq;
}

uint64_t ChatEngine::sendTracked(int32_t command, const std::string& payload) {
  return sendFrame(command, payload, true);
}

void ChatEngine::onFrame(std::string_view bytes) {
  // The payload is viewed where it lies, not copied: a push or an answer may list a whole large
  // group. What is held past this call is copied once, by the handler that holds it.
  v1::Frame frame;
  std::string_view payload;
  if (!parseViewingField(bytes, v1::Frame::kPayloadFieldNumber, frame, payload)) return;
  connection_.onFrameReceived(now());
  const uint64_t seq = frame.seq();
  const int32_t command = static_cast<int32_t>(frame.cmd());
  if (seq != 0 && pendingRequests_.count(seq) != 0) {
    onResponse(command, seq, frame.code(), payload);
    pendingRequests_.erase(seq);
    return;
  }
  switch (command) {
    case v1::CMD_PUSH_MSG:
      onPushMsg(std::string(payload));
      return;
    case v1::CMD_MSG_OP:
      // An own operation behind a push still being stored acts on what that push brings.
      if (!inbound_.empty()) {
        queueInbound(Inbound::Kind::OwnOp, std::string(payload));
        return;
      }
      onOpPush(std::string(payload));
      return;
    case v1::CMD_KICK_OUT: {
      v1::KickOut kick;
      (void)parseView(payload, kick);  // an unreadable payload still ends the session
      connection_.onKickedOut();
      settleClosedByMachine();
      listener_->onKickedOut(static_cast<int32_t>(kick.reason()));
      return;
    }
    default:
      onPush(command, payload);
      return;
  }
}

void ChatEngine::onResponse(int32_t command, uint64_t seq, int32_t code, std::string_view payload) {
  switch (command) {
    case v1::CMD_AUTH:
      onAuthResponse(code, payload);
      return;
    case v1::CMD_SEND_MSG:
      onSendAck(seq, code, payload);
      return;
    case v1::CMD_SYNC:
      // The answer to a request made for a store replaced since counts for nothing.
      if (seq != syncInFlight_) return;
      if (code == 0) {
        // Behind a push still being stored, the answer waits its turn, the request in flight.
        if (!inbound_.empty()) {
          queueInbound(Inbound::Kind::SyncAnswer, std::string(payload), seq);
          return;
        }
        onSyncResp(std::string(payload));
        askForTurn();
        return;
      }
      syncInFlight_ = 0;
      onSyncFailed();
      if (resyncPending_) {
        resyncPending_ = false;
        requestSync();
      }
      return;
    case v1::CMD_MSG_OP:
      onOpAck(seq, code, payload);
      return;
    case v1::CMD_READ_MEMBERS:
      onReadMembersResp(seq, code, payload);
      return;
    default:
      return;  // heartbeat and read-report answers only count as traffic
  }
}

// --- Authentication ---

void ChatEngine::onAuthResponse(int32_t code, std::string_view payload) {
  const int64_t receivedMs = now();
  if (code == 0) {
    v1::AuthResp response;
    if (parseView(payload, response)) {
      clock_->update(response.server_time_ms(), authSentAtMs_, receivedMs);
    }
  }
  connection_.onAuthResult(code, receivedMs);
  settleClosedByMachine();
  if (!isOnline()) return;
  dropWorkLeft();
  fullSyncDue_ = true;
  requestSync();
  resendPending();
  flushReadReports();
}

}  // namespace pellumo
