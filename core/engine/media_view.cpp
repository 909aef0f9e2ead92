/*
 * Builds the view of a media message from its serialised body and finds the local file that
 * belongs to it. viewOfBody decodes the body and settles whether a path named there may be used;
 * when it yields none, the callers ask the store by file id. The single form asks at once, while
 * the form for many messages first collects the keys and reads them together. Either way the path
 * found is resolved against the files folder last.
 */
#include "core/engine/media_view.h"

#include <map>
#include <string_view>

#include "core/engine/media_paths.h"
#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "core/util/invisible_controls.h"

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

namespace {

// The view with the body's own path; `local` is left empty when the store's copy is to be asked.
std::optional<MediaView> viewOfBody(const StoredMessage& message, const std::string& filesDir,
                                    const std::string& selfId, std::string& local) {
    v1::Message body;
    if (!body.ParseFromString(message.body) || body.content_case() != v1::Message::kMedia) {
        return std::nullopt;
    }
    const v1::MediaContent& media = body.media();
    MediaView view;
    view.type = message.type;
    view.fileId = media.file_id();
    view.thumbUrl = media.thumb_url();
    view.name = withoutShownNameControls(media.name());
    view.mime = media.mime();
    view.size = media.size();
    view.width = media.width();
    view.height = media.height();
    view.durationMs = media.duration_ms();

    local.clear();
    const std::string_view url = media.url();
    if (url.substr(0, kFileScheme.size()) == kFileScheme) {
        const std::string_view path = url.substr(kFileScheme.size());
        if (mayUseBodyPath(message, filesDir, selfId, path)) {
            local = std::string(path);
        }
    } else {
        view.url = media.url();
    }
    return view;
}

constexpr std::string_view kLocalFileKey = "local_file:";

}  // namespace

std::optional<MediaView> mediaViewOf(const StoredMessage& message, const MessageStore& store,
                                     const std::string& filesDir, const std::string& selfId) {
    std::string local;
    std::optional<MediaView> view = viewOfBody(message, filesDir, selfId, local);
    if (!view) {
        return std::nullopt;
    }
    if (local.empty() && !view->fileId.empty()) {
        local = store.localFile(view->fileId);
    }
    // A stored path may be relative or absolute; an empty one stays empty, so "no file known" does
    // not turn into the folder itself.
    view->localPath = resolveMediaPath(filesDir, local);
    return view;
}

std::vector<std::optional<MediaView>> mediaViewsOf(const std::vector<StoredMessage>& messages,
                                                   const MessageStore& store, const std::string& filesDir,
                                                   const std::string& selfId) {
    std::vector<std::optional<MediaView>> views;
    views.reserve(messages.size());
    // locals[i], views[i] and messages[i] belong together. A body without media still takes its
    // place as an empty view, which keeps the second loop's indices right.
    std::vector<std::string> locals(messages.size());
    std::vector<std::string> keys;
    for (size_t i = 0; i < messages.size(); ++i) {
        views.push_back(viewOfBody(messages[i], filesDir, selfId, locals[i]));
        if (views.back() && locals[i].empty() && !views.back()->fileId.empty()) {
            keys.push_back(std::string(kLocalFileKey) + views.back()->fileId);
        }
    }
    const std::map<std::string, std::string> stored = store.metaMany(keys);
    for (size_t i = 0; i < views.size(); ++i) {
        std::optional<MediaView>& view = views[i];
        if (!view) {
            continue;
        }
        // The same condition as when the keys were collected, so a path taken from the body is not
        // replaced by the stored one. Messages sharing a file id each find the one entry.
        if (locals[i].empty() && !view->fileId.empty()) {
            const auto found = stored.find(std::string(kLocalFileKey) + view->fileId);
            if (found != stored.end()) {
                locals[i] = found->second;
            }
        }
        view->localPath = resolveMediaPath(filesDir, locals[i]);
    }
    return views;
}

}  // namespace pellumo
