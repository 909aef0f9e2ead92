// Recall, delete, edit and clear with their acknowledgements; read-member queries;
// clearing the local store alone.
#include "core/engine/chat_engine.h"

#include <utility>

#include "core/engine/engine_listener.h"
#include "core/engine/server_clock.h"
#include "core/engine/viewed_field.h"
#include "core/proto/frame.pb.h"
#include "core/store/message_store.h"

namespace pellumo {

// Sends operations on messages and queries about readers, and matches each answer to its request
// by frame sequence. sendOp keeps the serialized operation under that sequence; onOpAck takes it
// out and applies it to the store only once the server has accepted it. Read queries follow the
// same pattern, with the frame sequence as the query id. Code -1 marks a failure found on this
// side, as when the waiting requests are given up. The local clearing methods send nothing and
// must keep the sequence tracker in line with the store.
std::string ChatEngine::sendOp(v1::OpType type, const std::string& convId, const std::vector<uint64_t>& seqs,
                               const std::string& editText) {
  if (!isOnline() || convId.empty() || seqs.empty()) return {};
  v1::MsgOp op;
  op.set_type(type);
  op.set_conv_id(convId);
  op.set_client_op_id(idGenerator_());
  for (const uint64_t seq : seqs) op.add_seqs(seq);
  if (type == v1::OP_EDIT) {
    v1::Message* edit = op.mutable_edit();
    edit->set_type(v1::MSG_TEXT);
    edit->mutable_text()->set_text(editText);
  }
  std::string bytes = op.SerializeAsString();
  const uint64_t frameSeq = sendTracked(v1::CMD_MSG_OP, bytes);
  // Nothing was sent, so nothing is remembered: the caller gets an empty id and no result will
  // follow for it.
  if (frameSeq == 0) return {};
  pendingOps_[frameSeq] = std::move(bytes);
  return op.client_op_id();
}

std::string ChatEngine::recall(const std::string& convId, uint64_t seq) {
  return sendOp(v1::OP_RECALL, convId, {seq}, std::string());
}

std::string ChatEngine::deleteMessages(const std::string& convId, const std::vector<uint64_t>& seqs,
                                       bool forBoth) {
  return sendOp(forBoth ? v1::OP_DELETE_BOTH : v1::OP_DELETE_SELF, convId, seqs, std::string());
}

std::string ChatEngine::edit(const std::string& convId, uint64_t seq, const std::string& text) {
  return sendOp(v1::OP_EDIT, convId, {seq}, text);
}

std::string ChatEngine::clearHistory(const std::string& convId, uint64_t upToSeq) {
  // Sequence 0 stands for no position here, so there is nothing to clear up to.
  if (upToSeq == 0) return {};
  return sendOp(v1::OP_CLEAR, convId, {upToSeq}, std::string());
}

void ChatEngine::onOpAck(uint64_t seq, int32_t code, std::string_view payload) {
  const auto it = pendingOps_.find(seq);
  // An answer to an operation no longer waiting, for example one already failed by failPendingOps,
  // is ignored.
  if (it == pendingOps_.end()) return;
  v1::MsgOp op;
  const bool parsed = op.ParseFromString(it->second);
  // Taken out before the listener is called, so each operation gets one result even if the
  // listener sends another or an answer is repeated.
  pendingOps_.erase(it);
  if (!parsed) return;
  if (code != 0) {
    listener_->onOpResult(op.conv_id(), op.client_op_id(), code);
    return;
  }
  v1::MsgOpAck ack;
  if (!parseView(payload, ack)) {
    listener_->onOpResult(op.conv_id(), op.client_op_id(), -1);
    return;
  }
  // These two act only on the user's own view and put no message in the conversation, so they are
  // applied directly, with the version from the answer.
  if (op.type() == v1::OP_DELETE_SELF || op.type() == v1::OP_CLEAR) {
    op.set_op_version(ack.op_version());
    applyOwnParsed(op);
  } else {
    // The operation message the server placed in the conversation; a push of it that
    // arrived first makes the tracker refuse this copy.
    const int64_t serverNow = clock_->now();
    // Built as if it had been received, so it takes the same path as a pushed operation. A recall
    // of 40 acknowledged at 57 becomes message 57 and acts on 40, because targets must lie below
    // the operation's own sequence.
    v1::Message message;
    message.set_conv_id(op.conv_id());
    message.set_seq(ack.seq());
    message.set_sender_id(userId_);
    message.set_send_time_ms(serverNow);
    message.set_type(v1::MSG_OP);
    v1::MsgOp* content = message.mutable_op();
    *content = op;
    content->set_operator_id(userId_);
    content->set_op_time_ms(serverNow);
    acceptMessage(message.SerializeAsString());
  }
  // The listener hears of the changed conversation before the result, so a reader woken by the
  // result finds the store up to date.
  flushChanged();
  listener_->onOpResult(op.conv_id(), op.client_op_id(), 0);
}

void ChatEngine::failPendingOps() {
  // The map is emptied before any call, so an operation the listener starts meanwhile waits in the
  // new map and is not failed with the old ones. The clear matters because a moved-from map has no
  // promised content.
  const std::map<uint64_t, std::string> ops = std::move(pendingOps_);
  pendingOps_.clear();
  for (const auto& [seq, bytes] : ops) {
    v1::MsgOp op;
    if (op.ParseFromString(bytes)) listener_->onOpResult(op.conv_id(), op.client_op_id(), -1);
  }
}

uint64_t ChatEngine::queryReadMembers(const std::string& convId, uint64_t seq) {
  if (!isOnline() || convId.empty() || seq == 0) return 0;
  v1::ReadMembersReq request;
  request.set_conv_id(convId);
  request.set_seq(seq);
  const uint64_t frameSeq = sendTracked(v1::CMD_READ_MEMBERS, request.SerializeAsString());
  if (frameSeq == 0) return 0;
  pendingReadQueries_[frameSeq] = PendingReadQuery{convId, seq};
  return frameSeq;
}

void ChatEngine::onReadMembersResp(uint64_t queryId, int32_t code, std::string_view payload) {
  const auto it = pendingReadQueries_.find(queryId);
  if (it == pendingReadQueries_.end()) return;
  ReadMembersResult result;
  // The query's data is moved out first, because erase destroys the entry the iterator points to.
  result.convId = std::move(it->second.convId);
  result.seq = it->second.seq;
  pendingReadQueries_.erase(it);
  if (code != 0) {
    listener_->onReadMembersResult(queryId, result, code);
    return;
  }
  // A successful answer is handed over undecoded, as a copy, since the payload is only a view.
  // Errors take the other call, with just the conversation and sequence filled in.
  listener_->onReadMembersAnswer(queryId, std::move(result), std::string(payload));
}

void ChatEngine::failPendingReadQueries() {
  const std::map<uint64_t, PendingReadQuery> queries = std::move(pendingReadQueries_);
  pendingReadQueries_.clear();
  for (const auto& [queryId, query] : queries) {
    ReadMembersResult result;
    result.convId = query.convId;
    result.seq = query.seq;
    listener_->onReadMembersResult(queryId, result, -1);
  }
}

uint64_t ChatEngine::localMaxSeq(const std::string& convId) const { return store_->maxSeqOf(convId); }

bool ChatEngine::clearLocalUpTo(const std::string& convId, uint64_t seq) {
  if (convId.empty()) return false;
  // Sequence 0, which clearLocal passes if the store knows no highest one, skips the clearing but
  // still reports the conversation as changed.
  if (seq != 0 && !store_->clearUpTo(convId, seq)) return false;
  // What lies below a cleared point is not fetched again.
  if (seq != 0 && seqsSeeded_) {
    // Done only after the store has cleared, so a failed clearing leaves the tracker as it was.
    seqTracker_.settle(convId, seq);
    saveGaps();
  }
  markChanged(convId);
  flushChanged();
  return true;
}

bool ChatEngine::clearLocal(const std::string& convId) { return clearLocalUpTo(convId, localMaxSeq(convId)); }

bool ChatEngine::wipeLocalHistory() {
  std::vector<std::string> convIds;
  const bool ok = store_->wipeLocalHistory(&convIds);
  if (!ok) return false;
  // The sync asks from the wiped point: a gap below it is not fetched again.
  if (seqsSeeded_) {
    for (const std::string& convId : convIds) {
      // Settles each conversation at the highest sequence the tracker has seen, as the rows
      // themselves are gone. Conversations it does not hold have no gap to close.
      if (const std::optional<SeqTracker::Held> held = seqTracker_.held(convId)) seqTracker_.settle(convId, held->seen);
    }
    saveGaps();
  }
  // All are marked first and flushed together, after the gaps are saved, so the listener is called
  // when the wipe is complete.
  for (const std::string& convId : convIds) markChanged(convId);
  flushChanged();
  return true;
}

}  // namespace pellumo
