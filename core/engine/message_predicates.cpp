#include "core/engine/message_predicates.h"

#include <algorithm>
#include <vector>

#include "core/proto/message.pb.h"
#include "core/store/message_store.h"

namespace pellumo {

namespace {

constexpr uint64_t kMentionWindow = 200;
constexpr uint64_t kPendingSlack = 20;

bool mentions(const StoredMessage& row, const std::string& selfId) {
    if (row.senderId == selfId || row.recalled || row.body.empty()) {
        return false;
    }
    v1::Message message;
    if (!message.ParseFromString(row.body) || message.content_case() != v1::Message::kText) {
        return false;
    }
    const auto& users = message.text().at_users();
    return std::any_of(users.begin(), users.end(),
                       [&](const std::string& user) { return user == selfId || user == "all"; });
}

}  // namespace

bool hasUnreadMention(const MessageStore& store, const std::string& convId, const std::string& selfId,
                      uint64_t unreadCount) {
    if (unreadCount == 0 || convId.rfind("g_", 0) != 0) {
        return false;
    }
    const uint64_t window = std::min(unreadCount, kMentionWindow);
    const std::vector<StoredMessage> page = store.history(convId, 0, static_cast<int>(window + kPendingSlack));
    std::vector<const StoredMessage*> sequenced;
    sequenced.reserve(page.size());
    for (const StoredMessage& row : page) {
        if (row.seq != 0) {
            sequenced.push_back(&row);
        }
    }
    const size_t keep = std::min<size_t>(sequenced.size(), static_cast<size_t>(window));
    return std::any_of(sequenced.end() - static_cast<std::ptrdiff_t>(keep), sequenced.end(),
                       [&](const StoredMessage* row) { return mentions(*row, selfId); });
}

bool isForwardableBody(const std::string& body) {
    if (body.empty()) {
        return false;
    }
    v1::Message message;
    if (!message.ParseFromString(body) || message.deleted()) {
        return false;
    }
    if (message.type() < v1::MSG_TEXT || message.type() > v1::MSG_LOCATION) {
        return false;
    }
    switch (message.content_case()) {
    case v1::Message::CONTENT_NOT_SET:
        return false;
    case v1::Message::kMedia:
        return !message.media().file_id().empty();
    default:
        return true;
    }
}

}  // namespace pellumo
