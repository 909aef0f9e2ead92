/*
 * Answers yes-or-no questions about stored messages: whether one mentions the user, whether a
 * conversation's unread part does, and whether a body can be forwarded. The mention check avoids a
 * full protobuf parse: textParts finds the text content inside the body, and textPartMentions
 * reads the mentioned ids inside each part. Both work on spans pointing into the row's body, which
 * must therefore outlive them. hasUnreadMention applies that check to rows from the store, while
 * isForwardableBody parses the body in full.
 */
#include "core/engine/message_predicates.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/proto/message.pb.h"
#include "core/store/message_store.h"

namespace pellumo {

namespace {

constexpr uint64_t kMentionWindow = 200;
// Extra rows asked for because rows with seq 0 take up places in the page but are not counted: for
// 5 unread messages 25 rows are read, for 500 the window stops at 200 and 220 are read.
constexpr uint64_t kPendingSlack = 20;

using google::protobuf::io::CodedInputStream;
using google::protobuf::internal::WireFormatLite;

using Bytes = std::pair<const uint8_t*, int>;

// A field of the message's content: the last one read is the content, a text read again after
// another text is merged into it.
bool isContentField(int field) {
    return field == v1::Message::kLocationFieldNumber ||
           (field >= v1::Message::kTextFieldNumber && field <= v1::Message::kNoteFieldNumber);
}

// The next length-delimited value where it lies; false past the end.
bool readSpan(CodedInputStream& in, Bytes& out) {
    uint32_t length = 0;
    if (!in.ReadVarint32(&length)) {
        return false;
    }
    const void* data = nullptr;
    int available = 0;
    // An empty value skips the buffer request, which fails when no bytes are left; without that,
    // an empty field at the very end would make the body unreadable. Its data pointer stays null
    // with length 0.
    if (length > 0 && (!in.GetDirectBufferPointer(&data, &available) || static_cast<uint32_t>(available) < length)) {
        return false;
    }
    out = {static_cast<const uint8_t*>(data), static_cast<int>(length)};
    return length == 0 || in.Skip(static_cast<int>(length));
}

// Calls `field` after each tag; the callback must consume that field's value, or the next tag
// would be read from the middle of it.
bool readToEnd(CodedInputStream& in, int size, const std::function<bool(uint32_t tag)>& field) {
    for (;;) {
        const uint32_t tag = in.ReadTag();
        if (tag == 0) {
            return in.ConsumedEntireMessage() && in.CurrentPosition() == size;
        }
        if (!field(tag)) {
            return false;
        }
    }
}

// The parts of the body's text content, in order; false when the body does not read.
bool textParts(const std::string& body, std::vector<Bytes>& parts) {
    const int size = static_cast<int>(body.size());
    CodedInputStream in(reinterpret_cast<const uint8_t*>(body.data()), size);
    return readToEnd(in, size, [&](uint32_t tag) {
        const int field = WireFormatLite::GetTagFieldNumber(tag);
        const bool message = WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_LENGTH_DELIMITED;
        // A content field number with another wire type is skipped like an unknown field and does
        // not replace the content read so far.
        if (!message || !isContentField(field)) {
            return WireFormatLite::SkipField(&in, tag);
        }
        if (field != v1::Message::kTextFieldNumber) {
            // Other content replaces an earlier text, so the parts found before it no longer
            // count: text, card, text leaves only the last text.
            parts.clear();
            return WireFormatLite::SkipField(&in, tag);
        }
        Bytes part;
        if (!readSpan(in, part)) {
            return false;
        }
        parts.push_back(part);
        return true;
    });
}

bool textPartMentions(const Bytes& part, const std::string& selfId, bool& mentioned) {
    CodedInputStream in(part.first, part.second);
    return readToEnd(in, part.second, [&](uint32_t tag) {
        if (tag != WireFormatLite::MakeTag(v1::TextContent::kAtUsersFieldNumber,
                                           WireFormatLite::WIRETYPE_LENGTH_DELIMITED)) {
            return WireFormatLite::SkipField(&in, tag);
        }
        Bytes user;
        if (!readSpan(in, user)) {
            return false;
        }
        const std::string_view id(reinterpret_cast<const char*>(user.first), static_cast<size_t>(user.second));
        // Reading goes on after a match, because broken bytes further on must still make the whole
        // part fail. `mentioned` is only ever raised, so a match in an earlier part is kept.
        mentioned = mentioned || id == selfId || id == "all";
        return true;
    });
}

}  // namespace

bool messageMentions(const StoredMessage& row, const std::string& selfId) {
    // These tests need no decoding and come first, so most rows of a page can be settled without
    // touching the body.
    if (row.senderId == selfId || row.recalled || row.body.empty() || row.type != v1::MSG_TEXT) {
        return false;
    }
    std::vector<Bytes> parts;
    if (!textParts(row.body, parts) || parts.empty()) {
        return false;
    }
    // A part that does not read fails the whole body, as reading it at once would.
    bool mentioned = false;
    for (const Bytes& part : parts) {
        if (!textPartMentions(part, selfId, mentioned)) {
            return false;
        }
    }
    return mentioned;
}

bool hasUnreadMention(const MessageStore& store, const std::string& convId, const std::string& selfId,
                      uint64_t unreadCount) {
    // rfind with position 0 tests only the start of the id, so "g_" further inside does not count.
    if (unreadCount == 0 || convId.rfind("g_", 0) != 0) {
        return false;
    }
    const uint64_t window = std::min(unreadCount, kMentionWindow);
    const std::vector<StoredMessage> page = store.history(convId, 0, static_cast<int>(window + kPendingSlack));
    // Points into `page`, which stays unchanged until the search is done.
    std::vector<const StoredMessage*> sequenced;
    sequenced.reserve(page.size());
    for (const StoredMessage& row : page) {
        if (row.seq != 0) {
            sequenced.push_back(&row);
        }
    }
    const size_t keep = std::min<size_t>(sequenced.size(), static_cast<size_t>(window));
    // Takes the rows at the end of the page as the newest. `keep` is capped by the rows there are,
    // so a short history does not move the start before the first one.
    return std::any_of(sequenced.end() - static_cast<std::ptrdiff_t>(keep), sequenced.end(),
                       [&](const StoredMessage* row) { return messageMentions(*row, selfId); });
}

bool isForwardableBody(const std::string& body) {
    if (body.empty()) {
        return false;
    }
    v1::Message message;
    if (!message.ParseFromString(body) || message.deleted()) {
        return false;
    }
    // Kind and content are tested separately, since a body may state a valid kind and still carry
    // no content.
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
