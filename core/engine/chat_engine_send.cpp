// Composing text, sending stored rows and their acknowledgements.
#include "core/engine/chat_engine.h"

#include <utility>

#include "core/engine/engine_listener.h"
#include "core/engine/message_index_text.h"
#include "core/engine/server_clock.h"
#include "core/engine/viewed_field.h"
#include "core/proto/frame.pb.h"
#include "core/store/message_store.h"

namespace pellumo {

// Stores the message as a pending row before any attempt to send it, and returns its client
// message id, or an empty string when the insert fails. A returned id therefore means stored, not
// sent.
std::string ChatEngine::composeText(const std::string& convId, int32_t convType, const std::string& text,
                                    const QuoteRef& quote, const std::vector<std::string>& mentions) {
  v1::Message message;
  message.set_conv_id(convId);
  message.set_conv_type(static_cast<v1::ConvType>(convType));
  message.set_client_msg_id(idGenerator_());
  message.set_sender_id(userId_);
  message.set_type(v1::MSG_TEXT);
  v1::TextContent* content = message.mutable_text();
  content->set_text(text);
  for (const std::string& userId : mentions) content->add_at_users(userId);
  // A quote sequence of 0 means there is no quote, so the field stays unset.
  if (quote.seq != 0) {
    v1::Quote* q = message.mutable_quote();
    q->set_seq(quote.seq);
    q->set_sender_id(quote.senderId);
    q->set_preview(quote.preview);
  }

  StoredMessage row;
  row.convId = convId;
  // The sequence stays 0 until onSendAck passes the acknowledged one to markSent.
  row.seq = 0;
  row.clientMsgId = message.client_msg_id();
  row.senderId = userId_;
  row.type = v1::MSG_TEXT;
  row.sendTimeMs = clock_->now();
  // sendPending parses these bytes again, so every resend carries the same client message id.
  row.body = message.SerializeAsString();
  row.text = messageIndexText(message);
  row.status = kMessagePending;
  if (!store_->insertPending(row)) return {};
  listener_->onConversationChanged(convId);
  // The result can be ignored: a send that does not go out leaves the row pending for
  // resendPending.
  if (isOnline()) sendPending(row);
  return row.clientMsgId;
}

std::string ChatEngine::sendText(const std::string& convId, int32_t convType, const std::string& text) {
  return composeText(convId, convType, text, QuoteRef{}, {});
}

// True means only that the request went out under a tracked sequence; the outcome arrives in
// onSendAck. On false the row's status is left as it was.
bool ChatEngine::sendPending(const StoredMessage& row) {
  v1::SendMsgReq request;
  if (!request.mutable_message()->ParseFromString(row.body)) return false;
  const v1::Message& message = request.message();
  // A media message goes out only once its upload produced a file id.
  if (message.content_case() == v1::Message::kMedia && message.media().file_id().empty()) return false;
  const uint64_t seq = sendTracked(v1::CMD_SEND_MSG, request.SerializeAsString());
  if (seq == 0) return false;
  // Keyed by the request's sequence, not the message's, because the acknowledgement is matched by
  // it.
  pendingSends_[seq] = PendingSend{row.convId, row.clientMsgId};
  return true;
}

void ChatEngine::resendPending() {
  for (const StoredMessage& row : store_->pendingMessages()) {
    // The store's list can also hold failed rows, which go out again only through retry.
    if (row.status == kMessagePending) sendPending(row);
  }
}

bool ChatEngine::retry(const std::string& convId, const std::string& clientMsgId) {
  const std::vector<StoredMessage> rows = store_->pendingMessages();
  // Points into rows, which must stay alive and unchanged until sendPending has run.
  const StoredMessage* found = nullptr;
  for (const StoredMessage& row : rows) {
    if (row.convId == convId && row.clientMsgId == clientMsgId) {
      found = &row;
      break;
    }
  }
  if (found == nullptr) return false;
  if (found->status == kMessageFailed && store_->markRetry(convId, clientMsgId)) {
    markChanged(convId);
    flushChanged();
  }
  // Offline, the status change made above remains even though the result is false.
  if (!isOnline()) return false;
  return sendPending(*found);
}

bool ChatEngine::deleteFailedMessage(const std::string& convId, const std::string& clientMsgId) {
  if (!store_->deleteUnsentFailed(convId, clientMsgId)) return false;
  markChanged(convId);
  flushChanged();
  return true;
}

// Settles one send. The entry is removed at first use, so a repeated or unknown acknowledgement
// does nothing.
void ChatEngine::onSendAck(uint64_t seq, int32_t code, std::string_view payload) {
  const auto it = pendingSends_.find(seq);
  if (it == pendingSends_.end()) return;
  // Moved out first, since erasing the entry invalidates the iterator.
  const PendingSend send = std::move(it->second);
  pendingSends_.erase(it);
  if (code != 0) {
    store_->markFailed(send.convId, send.clientMsgId, code);
    listener_->onSendFailed(send.convId, send.clientMsgId, code);
    listener_->onConversationChanged(send.convId);
    return;
  }
  v1::SendMsgAck ack;
  if (!parseView(payload, ack)) return;  // stays pending; resent after the next authentication
  if (ack.seq() > kMaxStorableSeq) {
    listener_->onLog("a send acknowledgement whose sequence " + std::to_string(ack.seq()) +
                     " the store cannot hold left the message pending");
    return;
  }
  // Once stored, a later push or sync page of the same message counts as already seen;
  // until then such a copy may still store it.
  if (store_->markSent(send.convId, send.clientMsgId, ack.seq(), ack.send_time_ms())) {
    (void)seqs().accept(send.convId, ack.seq());
    // Others' messages before it may still come as pushes; if not, a sync brings them.
    noteGap(send.convId);
    // Must follow noteGap, which adds the entry saveGaps reads. With messages held up to 5 and 8
    // already seen, the saved line carries 5.
    saveGaps();
  }
  listener_->onConversationChanged(send.convId);
}

}  // namespace pellumo
