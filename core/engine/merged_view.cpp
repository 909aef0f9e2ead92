/*
 * Decodes merged chat records, whose size the sender decides, at a bounded cost. mergedPrefix
 * walks the wire format by hand and writes a new body holding the record's first messages, and
 * cutRecord does the same one level down for the record's own fields. decodeMerged then lets
 * protobuf parse that shortened body and reduces each message in it to a row with rowOf. The count
 * of messages travels beside the shortened body, so the view can tell how many were left out.
 */
#include "core/engine/merged_view.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <limits>

#include "core/engine/forwarding.h"
#include "core/proto/message.pb.h"
#include "core/util/invisible_controls.h"

namespace pellumo {

namespace {

MergedViewRow rowOf(const v1::Message& message) {
    MergedViewRow row;
    row.senderId = message.sender_id();
    row.sendTimeMs = message.send_time_ms();
    row.type = message.type();
    switch (message.content_case()) {
    case v1::Message::kText:
        row.text = message.text().text();
        break;
    case v1::Message::kLocation:
        row.text = message.location().name().empty() ? message.location().address() : message.location().name();
        break;
    case v1::Message::kNote:
        row.text = message.note().title().empty() ? message.note().preview() : message.note().title();
        break;
    case v1::Message::kMedia:
        row.fileName = withoutShownNameControls(message.media().name());
        row.fileId = message.media().file_id();
        row.size = message.media().size();
        break;
    case v1::Message::kMerged:
        // The whole message is kept, not just its merged content, because decodeMerged expects a
        // serialised message: the row's body can be handed to it to open the nested record.
        message.SerializeToString(&row.body);
        break;
    default:
        break;
    }
    return row;
}

using google::protobuf::internal::WireFormatLite;
using google::protobuf::io::CodedInputStream;

// Writes seven bits a byte, lowest first, with the high bit set on all but the last: 300 becomes
// 0xAC 0x02.
void appendVarint(std::string& out, uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

// What is kept of a record so far, across every occurrence of its field.
struct Cut {
    size_t keepRows;
    size_t keepBytes;
    size_t rows = 0;
    size_t bytes = 0;
    size_t messages = 0;
};

// Reads a length-delimited field's length after its tag; false when it overruns the bytes.
bool readLength(CodedInputStream& in, int size, int* length) {
    uint32_t value = 0;
    // Comparing with the bytes left also keeps the length within int, since size is an int, so the
    // cast below cannot turn it negative.
    if (!in.ReadVarint32(&value) || value > uint32_t(size - in.CurrentPosition())) return false;
    *length = static_cast<int>(value);
    return true;
}

// Copies the merged content's fields, the kept messages among them, to `out`.
bool cutRecord(const char* data, int size, Cut& cut, std::string& out) {
    CodedInputStream in(reinterpret_cast<const uint8_t*>(data), size);
    const uint32_t messagesTag =
        WireFormatLite::MakeTag(v1::MergedContent::kMessagesFieldNumber, WireFormatLite::WIRETYPE_LENGTH_DELIMITED);
    for (;;) {
        const int at = in.CurrentPosition();
        const uint32_t tag = in.ReadTag();
        // ReadTag gives 0 both at the end and for a tag it cannot read; the two checks tell a
        // clean end from broken bytes.
        if (tag == 0) return in.ConsumedEntireMessage() && in.CurrentPosition() == size;
        if (tag != messagesTag) {
            if (!WireFormatLite::SkipField(&in, tag)) return false;
            // Copied as raw bytes from the tag on, so fields unknown to this program survive
            // unchanged.
            out.append(data + at, size_t(in.CurrentPosition() - at));
            continue;
        }
        int length = 0;
        if (!readLength(in, size, &length)) return false;
        if (!in.Skip(length)) return false;
        ++cut.messages;
        // With keepBytes 100 and messages of 60, 50 and 30 bytes, the first is kept and the second
        // would make 110. keepRows then drops to 1, so the third is refused too, although 90 would
        // fit.
        if (cut.rows >= cut.keepRows || cut.bytes + size_t(length) > cut.keepBytes) {
            // Later messages are not kept either: the kept ones stay the record's first.
            cut.keepRows = cut.rows;
            continue;
        }
        ++cut.rows;
        cut.bytes += size_t(length);
        out.append(data + at, size_t(in.CurrentPosition() - at));
    }
}

}  // namespace

std::optional<MergedPrefix> mergedPrefix(const std::string& body, size_t keepRows, size_t keepBytes) {
    // CodedInputStream counts in int, so a longer body could not be addressed.
    if (body.size() > size_t(std::numeric_limits<int>::max())) return std::nullopt;
    const int size = static_cast<int>(body.size());
    CodedInputStream in(reinterpret_cast<const uint8_t*>(body.data()), size);
    const uint32_t mergedTag =
        WireFormatLite::MakeTag(v1::Message::kMergedFieldNumber, WireFormatLite::WIRETYPE_LENGTH_DELIMITED);
    // One Cut serves the whole body: a record split over several merged fields shares the limits
    // and the count instead of starting afresh with each part.
    Cut cut{keepRows, keepBytes};
    MergedPrefix prefix;
    for (;;) {
        const int at = in.CurrentPosition();
        const uint32_t tag = in.ReadTag();
        if (tag == 0) {
            if (!in.ConsumedEntireMessage() || in.CurrentPosition() != size) return std::nullopt;
            break;
        }
        if (tag != mergedTag) {
            if (!WireFormatLite::SkipField(&in, tag)) return std::nullopt;
            prefix.body.append(body, size_t(at), size_t(in.CurrentPosition() - at));
            continue;
        }
        int length = 0;
        if (!readLength(in, size, &length)) return std::nullopt;
        const int from = in.CurrentPosition();
        if (!in.Skip(length)) return std::nullopt;
        std::string record;
        if (!cutRecord(body.data() + from, length, cut, record)) return std::nullopt;
        // Tag and length are written anew because the cut record may be shorter than the length in
        // the original bytes.
        appendVarint(prefix.body, tag);
        appendVarint(prefix.body, record.size());
        prefix.body += record;
    }
    prefix.messages = cut.messages;
    return prefix;
}

std::optional<MergedView> decodeMerged(const std::string& body) {
    // Only the messages within the bound are read; the others are counted as left out.
    const std::optional<MergedPrefix> prefix =
        mergedPrefix(body, std::numeric_limits<size_t>::max(), kMaxMergedBytes);
    v1::Message message;
    if (!prefix || !message.ParseFromString(prefix->body) || message.content_case() != v1::Message::kMerged) {
        return std::nullopt;
    }
    const v1::MergedContent& merged = message.merged();
    MergedView view;
    view.title = merged.title();
    size_t bytes = 0;
    for (const v1::Message& inner : merged.messages()) {
        // This is the size when encoded again, which can differ from the wire length mergedPrefix
        // counted, so the bound is applied once more. Rows stopped here also count as left out.
        bytes += inner.ByteSizeLong();
        if (bytes > kMaxMergedBytes) break;
        view.rows.push_back(rowOf(inner));
    }
    // Cannot wrap below zero: the rows come from messages that mergedPrefix kept, and it counted
    // those along with the skipped ones.
    view.leftOut = prefix->messages - view.rows.size();
    for (const MergedViewRow& row : view.rows) {
        // A sender with several rows is looked up once found only once. A sender the record gives
        // no name for gets no entry.
        if (view.senderNames.count(row.senderId) != 0) continue;
        const auto name = merged.sender_names().find(row.senderId);
        if (name != merged.sender_names().end()) view.senderNames.emplace(row.senderId, name->second);
    }
    return view;
}

}  // namespace pellumo
