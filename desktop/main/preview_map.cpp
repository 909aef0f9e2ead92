/*
 * Reduces a list of local messages to one preview per conversation in a single pass, keyed by
 * conversation id.
 */
#include "desktop/main/preview_map.h"

#include "core/proto/message.pb.h"
#include "core/store/stored_message.h"
#include "core/util/invisible_controls.h"

namespace pellumo::desktop {

std::map<std::string, ConvPreview> buildPreviewMap(const std::vector<StoredMessage>& messages) {
  std::map<std::string, ConvPreview> previews;
  for (const StoredMessage& message : messages) {
    auto it = previews.find(message.convId);
    // The input may come in any order: with times 5, 9 and 7 in one conversation, 9 replaces 5 and
    // 7 is skipped.
    if (it != previews.end() && it->second.sendTimeMs > message.sendTimeMs) continue;
    ConvPreview preview;
    preview.key = previewKeyForType(message.type);
    // A file's name as it reads, as the service's previews give it.
    preview.text = message.type == v1::MSG_FILE ? withoutShownNameControls(message.text) : message.text;
    preview.senderId = message.senderId;
    preview.sendTimeMs = message.sendTimeMs;
    preview.status = message.status;
    previews[message.convId] = std::move(preview);
  }
  return previews;
}

}  // namespace pellumo::desktop
