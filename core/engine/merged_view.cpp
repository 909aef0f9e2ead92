#include "core/engine/merged_view.h"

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
        message.SerializeToString(&row.body);
        break;
    default:
        break;
    }
    return row;
}

}  // namespace

std::optional<MergedView> decodeMerged(const std::string& body) {
    v1::Message message;
    if (!message.ParseFromString(body) || message.content_case() != v1::Message::kMerged) {
        return std::nullopt;
    }
    const v1::MergedContent& merged = message.merged();
    MergedView view;
    view.title = merged.title();
    size_t bytes = 0;
    for (const v1::Message& inner : merged.messages()) {
        bytes += inner.ByteSizeLong();
        if (bytes > kMaxMergedBytes) break;
        view.rows.push_back(rowOf(inner));
    }
    view.leftOut = static_cast<size_t>(merged.messages_size()) - view.rows.size();
    for (const MergedViewRow& row : view.rows) {
        if (view.senderNames.count(row.senderId) != 0) continue;
        const auto name = merged.sender_names().find(row.senderId);
        if (name != merged.sender_names().end()) view.senderNames.emplace(row.senderId, name->second);
    }
    return view;
}

}  // namespace pellumo
