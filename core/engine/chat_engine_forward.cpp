// Forwarding stored messages one by one or merged into one chat record.
#include "core/engine/chat_engine.h"

#include <optional>
#include <set>
#include <utility>

#include "core/engine/message_predicates.h"
#include "core/store/message_store.h"

namespace pellumo {

namespace {

// The source's first author and time, kept through any number of forwards.
void addForwardInfo(const v1::Message& source, v1::Message& copy) {
  // mutable_forward creates the info on the copy if it has none, so the copy carries forward info
  // whichever branch runs below.
  v1::ForwardInfo* info = copy.mutable_forward();
  // A source that was itself forwarded passes its info on unchanged: a message by A, forwarded by
  // B and then by C, still names A and the time A sent it.
  if (source.has_forward()) {
    *info = source.forward();
    return;
  }
  info->set_from_user_id(source.sender_id());
  info->set_from_time_ms(source.send_time_ms());
}

// A message as it travels inside a chat record.
void stripForRecord(v1::Message& message) {
  message.clear_conv_id();
  message.clear_client_msg_id();
  message.clear_seq();
  message.clear_conv_type();
  message.clear_quote();
  message.clear_forward();
  // at_users is cleared only when the content is text, because mutable_text on any other kind
  // would switch the content to an empty text and lose what was there.
  if (message.content_case() == v1::Message::kText) message.mutable_text()->clear_at_users();
}

// Uses up the bodies: each is stripped and moved into the record, so the caller must not read them
// afterwards.
v1::Message mergedRecord(const ForwardRequest& request, std::vector<v1::Message>& bodies) {
  v1::Message merged;
  merged.set_conv_id(request.targetConvId);
  merged.set_conv_type(request.targetType);
  merged.set_type(v1::MSG_MERGED);
  v1::MergedContent* record = merged.mutable_merged();
  record->set_title(request.title);
  std::set<std::string> senders;
  for (v1::Message& body : bodies) {
    // The sender is noted before the body is moved from.
    senders.insert(body.sender_id());
    stripForRecord(body);
    *record->add_messages() = std::move(body);
  }
  // The request may name more people than the record holds; only names of senders that appear in
  // it are written.
  for (const auto& [userId, name] : request.senderNames) {
    if (senders.count(userId) != 0) (*record->mutable_sender_names())[userId] = name;
  }
  return merged;
}

}  // namespace

// Works from a serialized body alone, without looking anything up by sequence. An empty result
// means that nothing was sent: no target, a body that may not be forwarded or does not parse, or a
// failure in sendComposed.
std::string ChatEngine::forwardOne(const std::string& convId, v1::ConvType convType, const std::string& body) {
  if (convId.empty() || !isForwardableBody(body)) return {};
  v1::Message parsed;
  if (!parsed.ParseFromString(body)) return {};
  v1::Message copy = copyForForward(parsed, convId, convType);
  return sendComposed(copy);
}

ForwardResult ChatEngine::forward(const ForwardRequest& request) {
  ForwardResult result;
  result.code = kForwardNothing;
  // A copy without a conversation could never be delivered.
  if (request.targetConvId.empty()) return result;
  // The set drops repeats and puts the sequences in ascending order: a request for 9, 4, 9
  // forwards 4 and then 9.
  const std::set<uint64_t> seqs(request.seqs.begin(), request.seqs.end());

  std::vector<v1::Message> bodies;
  for (const uint64_t seq : seqs) {
    const std::optional<StoredMessage> row = store_->message(request.sourceConvId, seq);
    // Rows that are gone, may not be forwarded or do not parse are skipped without an error, and
    // they do not count towards the limit.
    if (!row || !canForward(*row)) continue;
    v1::Message body;
    if (!body.ParseFromString(row->body)) continue;
    // A body without a time or sender takes them from its row, since addForwardInfo and the merged
    // record read them from the body.
    if (body.send_time_ms() == 0) body.set_send_time_ms(row->sendTimeMs);
    if (body.sender_id().empty()) body.set_sender_id(row->senderId);
    bodies.push_back(std::move(body));
    if (bodies.size() > kMaxForwardMessages) break;  // the answer is already known
  }
  if (bodies.empty()) return result;
  if (bodies.size() > kMaxForwardMessages) {
    result.code = kForwardTooMany;
    return result;
  }
  // Counts source messages, not messages sent: five merged into one record give a count of 5 and a
  // single id.
  const uint64_t count = bodies.size();

  std::vector<v1::Message> outgoing;
  // Mode 0 sends one copy per message; any other value merges them.
  if (request.mode == 0) {
    outgoing.reserve(bodies.size());
    for (const v1::Message& body : bodies) {
      v1::Message copy = copyForForward(body, request.targetConvId, request.targetType);
      addForwardInfo(body, copy);
      outgoing.push_back(std::move(copy));
    }
  } else {
    v1::Message merged = mergedRecord(request, bodies);
    // Measured on the whole message, title and names included, and before anything is sent, so a
    // record that is too large leaves no trace in the conversation.
    if (merged.ByteSizeLong() > kMaxMergedBytes) {
      result.code = kForwardTooLarge;
      return result;
    }
    outgoing.push_back(std::move(merged));
  }

  for (v1::Message& message : outgoing) {
    std::string id = sendComposed(message);
    // Stops at the first failure. Copies composed before it are not taken back, and their ids stay
    // in the result.
    if (id.empty()) {
      result.code = kForwardStoreFailed;
      return result;
    }
    result.clientMsgIds.push_back(std::move(id));
  }
  result.code = kForwardOk;
  result.count = count;
  return result;
}

}  // namespace pellumo
