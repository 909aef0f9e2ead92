#include "core/models/conv_preview.h"

#include <array>

#include "core/models/json_read.h"
#include "core/proto/message.pb.h"
#include "core/util/json.h"

namespace pellumo {

namespace {

constexpr const char* kUnsupported = "conv.preview.unsupported";

const std::map<std::string, std::string>& typeNameKeys() {
    static const std::map<std::string, std::string> table = {
        {"MSG_IMAGE", "conv.preview.image"},
        {"MSG_GIF", "conv.preview.gif"},
        {"MSG_VIDEO", "conv.preview.video"},
        {"MSG_VOICE", "conv.preview.voice"},
        {"MSG_FILE", "conv.preview.file"},
        {"MSG_CARD", "conv.preview.card"},
        {"MSG_LINK", "conv.preview.link"},
        {"MSG_MERGED", "conv.preview.merged"},
        {"MSG_NOTE", "conv.preview.note"},
        {"MSG_LOCATION", "conv.preview.location"},
        {"MSG_RED_PACKET", "conv.preview.red_packet"},
        {"MSG_TRANSFER", "conv.preview.transfer"},
        {"MSG_CALL", "conv.preview.call"},
        {"MSG_SYSTEM", "conv.preview.system"},
    };
    return table;
}

void readSystemNotice(const JsonValue& system, ConvPreview& p) {
    p.text = jsonAsString(system.get("text"));
    const JsonValue& key = system.get("key");
    if (key.kind == JsonKind::String && !key.stringValue.empty()) p.key = key.stringValue;
    const JsonValue& args = system.get("args");
    if (args.kind != JsonKind::Object) return;
    for (const auto& [name, value] : args.members) p.args[name] = jsonAsString(value);
}

// The members of a message that a preview reads.
enum MessageMember { kSenderId, kSendTime, kRecalled, kRecalledBy, kType, kText, kMedia, kNote, kSystem, kMembers };

constexpr std::array<std::string_view, kMembers> kMemberNames = {
    "sender_id", "send_time_ms", "recalled", "recalled_by", "type", "text", "media", "note", "system",
};

}  // namespace

ConvPreview buildConvPreview(const JsonValue& message) {
    const auto m = pickMembers(message, kMemberNames);
    ConvPreview p;
    p.senderId = jsonAsString(*m[kSenderId]);
    p.sendTimeMs = jsonAsNumber(*m[kSendTime]);

    if (jsonAsFlag(*m[kRecalled])) {
        p.key = "conv.preview.recalled";
        std::string by = jsonAsString(*m[kRecalledBy]);
        if (!by.empty() && by != "0") p.args["recalled_by"] = std::move(by);
        return p;
    }

    const JsonValue& typeValue = *m[kType];
    const std::string type = typeValue.kind == JsonKind::String ? typeValue.stringValue : std::string("MSG_TEXT");
    if (type == "MSG_TEXT") {
        p.text = jsonAsString(m[kText]->get("text"));
        return p;
    }

    p.key = previewKeyForTypeName(type);
    if (p.key.empty()) p.key = kUnsupported;

    if (type == "MSG_SYSTEM") {
        readSystemNotice(*m[kSystem], p);
    } else if (type == "MSG_FILE") {
        p.text = jsonAsString(m[kMedia]->get("name"));
    } else if (type == "MSG_NOTE") {
        p.text = jsonAsString(m[kNote]->get("title"));
    }
    return p;
}

ConvPreview convPreviewFromJson(std::string_view json) {
    const std::optional<JsonValue> root = parseJson(json);
    if (!root) return {};
    return buildConvPreview(*root);
}

const char* previewKeyForType(int type) {
    switch (type) {
    case v1::MSG_TEXT: return "";  // shown as the text itself
    case v1::MSG_IMAGE: return "conv.preview.image";
    case v1::MSG_GIF: return "conv.preview.gif";
    case v1::MSG_VIDEO: return "conv.preview.video";
    case v1::MSG_VOICE: return "conv.preview.voice";
    case v1::MSG_FILE: return "conv.preview.file";
    case v1::MSG_CARD: return "conv.preview.card";
    case v1::MSG_LINK: return "conv.preview.link";
    case v1::MSG_MERGED: return "conv.preview.merged";
    case v1::MSG_NOTE: return "conv.preview.note";
    case v1::MSG_LOCATION: return "conv.preview.location";
    case v1::MSG_RED_PACKET: return "conv.preview.red_packet";
    case v1::MSG_TRANSFER: return "conv.preview.transfer";
    case v1::MSG_CALL: return "conv.preview.call";
    case v1::MSG_SYSTEM: return "conv.preview.system";
    default: return kUnsupported;
    }
}

std::string previewKeyForTypeName(const std::string& typeName) {
    const auto& table = typeNameKeys();
    const auto it = table.find(typeName);
    return it == table.end() ? std::string() : it->second;
}

int64_t parseDecimalInt64(const JsonValue& value) {
    if (value.kind != JsonKind::String) return 0;
    return parseDecimalInt64Text(value.stringValue);
}

}  // namespace pellumo
