// The previews of unsent and failed local messages, one per conversation.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/models/conv_preview.h"

namespace pellumo {
struct StoredMessage;
}

namespace pellumo::desktop {

// For each conversation the newest of the given messages (the later in the list on equal times),
// as a preview with the message's status as its send state.
[[nodiscard]] std::map<std::string, ConvPreview> buildPreviewMap(const std::vector<StoredMessage>& messages);

}  // namespace pellumo::desktop
