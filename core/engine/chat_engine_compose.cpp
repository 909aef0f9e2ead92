// Storing and sending fully built messages: contact cards, shared notes, locations and
// every forwarded copy.
#include "core/engine/chat_engine.h"

#include <cstddef>

#include "core/engine/engine_listener.h"
#include "core/engine/message_index_text.h"
#include "core/engine/server_clock.h"
#include "core/store/message_store.h"

namespace pellumo {

namespace {

// Both limits count code points, not bytes, and are inclusive: a name of 64 passes, one of 65
// makes sendLocation store nothing. Text is never shortened to fit.
constexpr size_t kMaxPlaceNameCodePoints = 64;
constexpr size_t kMaxAddressCodePoints = 200;

// Bytes that do not continue a UTF-8 sequence.
size_t codePoints(const std::string& text) {
  size_t count = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Counts lead bytes and ASCII only: "é" is 0xC3 0xA9, so 0xC3 counts, 0xA9 does not, and the
    // result is 1. The cast above matters where char is signed: 0xA9 would be negative there, pass
    // the first test and be counted.
    if (byte < 0x80 || byte > 0xBF) ++count;
  }
  return count;
}

// NaN fails both comparisons.
bool inRange(double value, double limit) { return value >= -limit && value <= limit; }

// The header every composed message starts from; the caller fills in its content.
v1::Message composedMessage(const std::string& convId, v1::ConvType convType, v1::MsgType type) {
  v1::Message message;
  message.set_conv_id(convId);
  message.set_conv_type(convType);
  message.set_type(type);
  return message;
}

}  // namespace

// Stores first, then sends: the returned id means the message is in the store, not that it went
// out. The caller's message is changed in place, and any client id or sender it already carried is
// overwritten.
std::string ChatEngine::sendComposed(v1::Message& message) {
  message.set_client_msg_id(idGenerator_());
  message.set_sender_id(userId_);

  StoredMessage row;
  row.convId = message.conv_id();
  // No server sequence exists yet, so the client message id is what identifies the row.
  row.seq = 0;
  row.clientMsgId = message.client_msg_id();
  row.senderId = userId_;
  row.type = static_cast<int32_t>(message.type());
  row.sendTimeMs = clock_->now();
  // Serialized only after the id and sender are set, so the stored bytes carry both; a field set
  // on the message below this line would be missing from the row.
  row.body = message.SerializeAsString();
  row.text = messageIndexText(message);
  row.status = kMessagePending;
  // When the insert fails, the listener hears nothing and no frame is sent.
  if (!store_->insertPending(row)) return {};
  listener_->onConversationChanged(row.convId);
  // A row not sent now (no file id yet, a refused frame) stays pending for the next resend.
  if (isOnline()) (void)sendPending(row);
  return row.clientMsgId;
}

std::string ChatEngine::sendCard(const std::string& convId, v1::ConvType convType, const UserCardRef& card) {
  if (convId.empty() || card.userId.empty()) return {};
  v1::Message message = composedMessage(convId, convType, v1::MSG_CARD);
  v1::CardContent* content = message.mutable_card();
  content->set_user_id(card.userId);
  content->set_nickname(card.nickname);
  content->set_avatar(card.avatar);
  return sendComposed(message);
}

std::string ChatEngine::sendNote(const std::string& convId, v1::ConvType convType, const NoteRef& note) {
  if (convId.empty() || note.shareId.empty()) return {};
  v1::Message message = composedMessage(convId, convType, v1::MSG_NOTE);
  v1::NoteContent* content = message.mutable_note();
  content->set_share_id(note.shareId);
  content->set_title(note.title);
  content->set_preview(note.preview);
  content->set_cover_file_id(note.coverFileId);
  content->set_attachment_count(note.attachmentCount);
  content->set_task_count(note.taskCount);
  return sendComposed(message);
}

std::string ChatEngine::sendLocation(const std::string& convId, v1::ConvType convType,
                                     const LocationRef& location) {
  if (convId.empty()) return {};
  // The bounds themselves are valid: latitude 90.0 passes, 90.1 is refused. Empty name and address
  // pass the checks below.
  if (!inRange(location.latitude, 90.0) || !inRange(location.longitude, 180.0)) return {};
  if (codePoints(location.name) > kMaxPlaceNameCodePoints) return {};
  if (codePoints(location.address) > kMaxAddressCodePoints) return {};
  v1::Message message = composedMessage(convId, convType, v1::MSG_LOCATION);
  v1::LocationContent* content = message.mutable_location();
  content->set_latitude(location.latitude);
  content->set_longitude(location.longitude);
  content->set_name(location.name);
  content->set_address(location.address);
  return sendComposed(message);
}

}  // namespace pellumo
