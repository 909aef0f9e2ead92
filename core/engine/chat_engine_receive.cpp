// Applying received messages, own-device operations and pushes to the store.
#include "core/engine/chat_engine.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "core/engine/engine_listener.h"
#include "core/engine/message_rows.h"
#include "core/proto/frame.pb.h"
#include "core/store/message_store.h"
#include "core/util/json.h"

namespace pellumo {

namespace {

const char kSelfOpVersionKey[] = "self_op_ver";

uint64_t decimalOrZero(const std::string& text) {
  return static_cast<uint64_t>(std::strtoull(text.c_str(), nullptr, 10));
}

}  // namespace

void ChatEngine::markChanged(const std::string& convId) {
  if (std::find(changedConvs_.begin(), changedConvs_.end(), convId) != changedConvs_.end()) return;
  changedConvs_.push_back(convId);
}

void ChatEngine::flushChanged() {
  // Marks made by the listener during the calls wait for the next flush.
  const std::vector<std::string> changed = std::move(changedConvs_);
  changedConvs_.clear();
  for (const std::string& convId : changed) listener_->onConversationChanged(convId);
}

bool ChatEngine::acceptMessage(const std::string& bytes) {
  v1::Message message;
  if (!message.ParseFromString(bytes)) return false;
  return acceptParsed(message, bytes);
}

// `bytes` is the serialization `message` was parsed from; it becomes the stored body.
bool ChatEngine::acceptParsed(const v1::Message& message, const std::string& bytes,
                              std::vector<StoredMessage>* rows) {
  if (!seqTracker_.accept(message.conv_id(), message.seq())) return false;
  const bool operation = message.type() == v1::MSG_OP;
  if (operation || message.deleted()) storeRows(rows);  // earlier messages first
  if (operation) {
    applyOpMessage(message.conv_id(), message.has_op() ? message.op().SerializeAsString() : std::string());
  } else if (message.deleted()) {
    store_->dropSeqs(message.conv_id(), {message.seq()});
  }
  if (!message.deleted()) {
    StoredMessage row = toStoredMessage(message, operation ? std::string() : bytes);
    if (operation) row.text.clear();
    if (rows != nullptr) {
      rows->push_back(std::move(row));
    } else {
      store_->upsert(row);
    }
  }
  markChanged(message.conv_id());
  return true;
}

void ChatEngine::storeRows(std::vector<StoredMessage>* rows) {
  if (rows == nullptr || rows->empty()) return;
  store_->upsertAll(*rows);
  rows->clear();
}

void ChatEngine::applyOpMessage(const std::string& convId, const std::string& opBytes) {
  v1::MsgOp op;
  if (!op.ParseFromString(opBytes)) return;
  switch (op.type()) {
    case v1::OP_RECALL:
      for (const uint64_t seq : op.seqs()) store_->recall(convId, seq, op.operator_id());
      return;
    case v1::OP_DELETE_BOTH:
      store_->dropSeqs(convId, std::vector<uint64_t>(op.seqs().begin(), op.seqs().end()));
      return;
    case v1::OP_EDIT: {
      if (op.seqs().empty()) return;
      const uint64_t target = op.seqs(0);
      const std::optional<StoredMessage> row = store_->message(convId, target);
      if (!row) return;
      v1::Message edited;
      if (!edited.ParseFromString(row->body)) return;
      v1::TextContent content;
      if (op.has_edit() && op.edit().content_case() == v1::Message::kText) content = op.edit().text();
      *edited.mutable_text() = content;
      edited.set_edited(true);
      edited.set_edited_at_ms(op.op_time_ms());
      store_->edit(convId, target, edited.SerializeAsString(), content.text());
      return;
    }
    default:
      return;  // own-device operations arrive through applyOwnOp
  }
}

void ChatEngine::applyOwnOp(const std::string& opBytes) {
  v1::MsgOp op;
  if (!op.ParseFromString(opBytes)) return;
  applyOwnParsed(op);
}

void ChatEngine::applyOwnParsed(const v1::MsgOp& op) {
  const std::string& convId = op.conv_id();
  if (op.type() == v1::OP_DELETE_SELF) {
    store_->deleteSeqs(convId, std::vector<uint64_t>(op.seqs().begin(), op.seqs().end()));
  } else if (op.type() == v1::OP_CLEAR && !op.seqs().empty()) {
    store_->clearUpTo(convId, op.seqs(0));
  }
  if (decimalOrZero(store_->meta(kSelfOpVersionKey)) < op.op_version()) {
    store_->setMeta(kSelfOpVersionKey, std::to_string(op.op_version()));
  }
  markChanged(convId);
}

void ChatEngine::onPushMsg(const std::string& payload) {
  v1::PushMsg push;
  if (!push.ParseFromString(payload)) return;
  {
    MessageStore::BatchScope batch(store_);
    std::vector<StoredMessage> rows;
    rows.reserve(static_cast<size_t>(push.messages_size()));
    std::string bytes;
    for (const v1::Message& message : push.messages()) {
      message.SerializeToString(&bytes);
      acceptParsed(message, bytes, &rows);
    }
    storeRows(&rows);
  }
  // Acknowledged only after the batch is committed; then the listener hears of it.
  sendPushAcks();
  flushChanged();
}

void ChatEngine::onOpPush(const std::string& payload) {
  applyOwnOp(payload);
  flushChanged();
}

void ChatEngine::sendPushAcks() {
  for (const auto& [convId, seq] : seqTracker_.takeAcks()) {
    v1::PushAck ack;
    ack.set_conv_id(convId);
    ack.set_seq(seq);
    sendFrame(v1::CMD_PUSH_ACK, ack.SerializeAsString(), false);
  }
}

void ChatEngine::onPush(int32_t command, const std::string& payload) {
  switch (command) {
    case v1::CMD_READ_NOTIFY: {
      v1::ReadNotify notify;
      if (!notify.ParseFromString(payload)) break;
      store_->saveRead(notify.conv_id(), notify.user_id(), notify.read_seq());
      listener_->onReadUpdated(notify.conv_id(), notify.user_id(), notify.read_seq());
      markChanged(notify.conv_id());
      break;
    }
    case v1::CMD_TYPING: {
      v1::Typing typing;
      if (!typing.ParseFromString(payload)) break;
      listener_->onTyping(typing.conv_id(), typing.user_id());
      break;
    }
    case v1::CMD_PRESENCE: {
      v1::Presence presence;
      if (!presence.ParseFromString(payload)) break;
      listener_->onPresence(presence.user_id(), presence.online(), presence.last_seen_ms());
      break;
    }
    case v1::CMD_NOTIFY: {
      v1::Notify notify;
      if (!notify.ParseFromString(payload)) break;
      onDeliveredNotify(notify.type(), notify.payload());
      listener_->onNotify(notify.type(), notify.payload());
      break;
    }
    default:
      break;
  }
  flushChanged();
}

void ChatEngine::onDeliveredNotify(const std::string& type, const std::string& payload) {
  if (type != "delivered") return;
  const std::optional<JsonValue> root = parseJson(payload);
  if (!root) return;
  const std::string convId = root->get("conv_id").stringOr("");
  const std::string userId = root->get("user_id").stringOr("");
  const int64_t seq = root->get("seq").intOr(0);
  if (convId.empty() || userId.empty() || seq <= 0) return;
  store_->saveDelivered(convId, userId, static_cast<uint64_t>(seq));
  markChanged(convId);
}

}  // namespace pellumo
