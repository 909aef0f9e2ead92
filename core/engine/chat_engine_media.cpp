// Media messages: stored pointing at the local file, completed and sent once uploaded.
#include "core/engine/chat_engine.h"

#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "core/engine/engine_listener.h"
#include "core/engine/media_paths.h"
#include "core/engine/server_clock.h"
#include "core/engine/upload_purpose.h"
#include "core/engine/upload_result.h"
#include "core/store/message_store.h"

namespace pellumo {

namespace {

// Keeps a media message in the store while its file is uploaded elsewhere. composeMedia stores a
// pending message whose url is a local file path, and pendingUploads finds the work by scanning
// the store for such urls, so there is no separate upload queue to keep in step. attachUpload then
// swaps the local url for the server's data and sends the message when online, while failMessage
// marks it failed. The conversation and client message id together name the message throughout.
constexpr std::string_view kFileScheme = "file://";
const char kChatPurpose[] = "chat";

// Relies on the media types being numbered without foreign types between image and file.
bool isMediaType(int32_t type) { return type >= v1::MSG_IMAGE && type <= v1::MSG_FILE; }

bool isFileUrl(std::string_view url) { return url.substr(0, kFileScheme.size()) == kFileScheme; }

// Call only after isFileUrl has accepted the url: substr throws when the url is shorter than the
// scheme. The result is a view into the url and must not outlive it.
std::string_view pathOfFileUrl(std::string_view url) { return url.substr(kFileScheme.size()); }

// Sizes from the server fit the message's 32-bit fields or count as unknown.
bool fitsDimension(int64_t value) {
  // Zero and negative values are refused, and 4294967295 is the largest accepted, so the later
  // casts to 32 bits lose nothing.
  return value > 0 && value <= static_cast<int64_t>(std::numeric_limits<uint32_t>::max());
}

std::optional<StoredMessage> findUnsent(const MessageStore& store, const std::string& convId,
                                        const std::string& clientMsgId) {
  for (StoredMessage& row : store.pendingMessages()) {
    if (row.convId == convId && row.clientMsgId == clientMsgId) return std::move(row);
  }
  return std::nullopt;
}

}  // namespace

// Stores the message without sending it and returns its new client message id. An empty result
// means a type that is not media, no local path, or a row the store refused.
std::string ChatEngine::composeMedia(const std::string& convId, int32_t convType, int32_t msgType,
                                     const MediaDraft& draft) {
  if (!isMediaType(msgType) || draft.localPath.empty()) return {};
  v1::Message message;
  message.set_conv_id(convId);
  message.set_conv_type(static_cast<v1::ConvType>(convType));
  message.set_client_msg_id(idGenerator_());
  message.set_sender_id(userId_);
  message.set_type(static_cast<v1::MsgType>(msgType));
  v1::MediaContent* media = message.mutable_media();
  // The path is kept relative to mediaDir_; pendingUploads resolves it again against the directory
  // in use at that time.
  media->set_url(std::string(kFileScheme) + relativeMediaPath(mediaDir_, draft.localPath));
  media->set_name(draft.name);
  media->set_mime(draft.mime);
  media->set_size(draft.size);
  media->set_width(draft.width);
  media->set_height(draft.height);
  media->set_duration_ms(draft.durationMs);

  StoredMessage row;
  row.convId = convId;
  row.seq = 0;
  row.clientMsgId = message.client_msg_id();
  row.senderId = userId_;
  row.type = msgType;
  row.sendTimeMs = clock_->now();
  row.body = message.SerializeAsString();
  // Only a file message gets row text, its name; other media leave it empty.
  row.text = msgType == v1::MSG_FILE ? draft.name : std::string();
  row.status = kMessagePending;
  if (!store_->insertPending(row)) return {};
  // Only a purpose other than the default is written, and pendingUploads reads a missing one as
  // the default. It follows the insert so that a refused row leaves no entry behind.
  if (!draft.purpose.empty() && draft.purpose != kChatPurpose) {
    store_->setMeta(uploadPurposeKey(convId, row.clientMsgId), draft.purpose);
  }
  listener_->onConversationChanged(convId);
  return row.clientMsgId;
}

bool ChatEngine::attachUpload(const std::string& convId, const std::string& clientMsgId,
                              const UploadResult& result) {
  if (result.fileId.empty()) return false;
  std::optional<StoredMessage> row = findUnsent(*store_, convId, clientMsgId);
  if (!row) return false;  // sent or deleted meanwhile
  v1::Message message;
  if (!message.ParseFromString(row->body) || message.content_case() != v1::Message::kMedia) return false;
  v1::MediaContent* media = message.mutable_media();
  // Must run before set_url below, which overwrites the only record of the local path in this
  // message.
  if (isFileUrl(media->url())) {
    // The uploaded file stays known locally under its new id, whatever happens next.
    store_->setLocalFile(result.fileId, relativeMediaPath(mediaDir_, pathOfFileUrl(media->url())));
  }
  media->set_file_id(result.fileId);
  media->set_url(result.url);
  media->set_thumb_url(result.thumbUrl);
  media->set_blur_hash(result.blurHash);
  // Width and height are replaced together or not at all: an answer of 800 by 0 keeps both values
  // of the draft, so the two never come from different sources.
  if (fitsDimension(result.width) && fitsDimension(result.height)) {
    media->set_width(static_cast<uint32_t>(result.width));
    media->set_height(static_cast<uint32_t>(result.height));
  }
  if (fitsDimension(result.durationMs)) media->set_duration_ms(static_cast<uint32_t>(result.durationMs));

  row->body = message.SerializeAsString();
  // If the store does not take the new body, the purpose stays and nothing is sent.
  if (!store_->updatePendingBody(convId, clientMsgId, row->body)) return false;
  // Brings the row in hand to a fresh pending state, since this copy, not one read again from the
  // store, goes to sendPending.
  row->status = kMessagePending;
  row->failCode = 0;
  // With a file id set, pendingUploads no longer lists the message, so its purpose is not needed
  // any more.
  store_->deleteMeta(uploadPurposeKey(convId, clientMsgId));
  listener_->onConversationChanged(convId);
  // Offline, the row simply stays in the store with its completed body.
  if (isOnline()) sendPending(*row);
  return true;
}

std::vector<PendingUpload> ChatEngine::pendingUploads() const {
  std::vector<PendingUpload> uploads;
  for (const StoredMessage& row : store_->pendingMessages()) {
    v1::Message message;
    if (!message.ParseFromString(row.body) || message.content_case() != v1::Message::kMedia) continue;
    const v1::MediaContent& media = message.media();
    // A file id means the upload is done, and a url that is not local leaves nothing to upload.
    if (!media.file_id().empty() || !isFileUrl(media.url())) continue;
    PendingUpload upload;
    upload.convId = row.convId;
    upload.clientMsgId = row.clientMsgId;
    upload.localPath = resolveMediaPath(mediaDir_, pathOfFileUrl(media.url()));
    upload.type = row.type;
    upload.name = media.name();
    upload.mime = media.mime();
    upload.purpose = store_->meta(uploadPurposeKey(row.convId, row.clientMsgId));
    if (upload.purpose.empty()) upload.purpose = kChatPurpose;
    uploads.push_back(std::move(upload));
  }
  return uploads;
}

void ChatEngine::failMessage(const std::string& convId, const std::string& clientMsgId, int32_t code) {
  // When the store marks nothing, the listener hears nothing, so no failure is reported for a
  // message that was not changed.
  if (!store_->markFailed(convId, clientMsgId, code)) return;
  listener_->onConversationChanged(convId);
  listener_->onSendFailed(convId, clientMsgId, code);
}

}  // namespace pellumo
