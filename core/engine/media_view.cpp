#include "core/engine/media_view.h"

#include <string_view>

#include "core/engine/media_paths.h"
#include "core/proto/message.pb.h"
#include "core/store/message_store.h"

namespace pellumo {

namespace {

constexpr std::string_view kFileScheme = "file://";

bool mayUseBodyPath(const StoredMessage& message, const std::string& filesDir, const std::string& selfId,
                    std::string_view path) {
    if (!selfId.empty() && message.senderId == selfId) {
        return true;
    }
    return liesInsideMediaDir(filesDir, path);
}

}  // namespace

std::optional<MediaView> mediaViewOf(const StoredMessage& message, const MessageStore& store,
                                     const std::string& filesDir, const std::string& selfId) {
    v1::Message body;
    if (!body.ParseFromString(message.body) || body.content_case() != v1::Message::kMedia) {
        return std::nullopt;
    }
    const v1::MediaContent& media = body.media();
    MediaView view;
    view.type = message.type;
    view.fileId = media.file_id();
    view.thumbUrl = media.thumb_url();
    view.name = media.name();
    view.mime = media.mime();
    view.size = media.size();
    view.width = media.width();
    view.height = media.height();
    view.durationMs = media.duration_ms();

    std::string local;
    const std::string_view url = media.url();
    if (url.substr(0, kFileScheme.size()) == kFileScheme) {
        const std::string_view path = url.substr(kFileScheme.size());
        if (mayUseBodyPath(message, filesDir, selfId, path)) {
            local = std::string(path);
        }
    } else {
        view.url = media.url();
    }
    if (local.empty() && !view.fileId.empty()) {
        local = store.localFile(view.fileId);
    }
    view.localPath = resolveMediaPath(filesDir, local);
    return view;
}

}  // namespace pellumo
