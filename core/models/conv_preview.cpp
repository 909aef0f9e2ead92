/*
 * Reduces a message to the one line that a conversation list shows, as literal text or as an i18n
 * key with arguments. The JSON entry points all end in one template, which picks the needed
 * members and then decides in order: recalled, plain text, other type. A recalled message returns
 * early, so its content doesn't reach the preview. Type names go through a table and numeric types
 * through a switch, and the two must give the same keys.
 */
#include "core/models/conv_preview.h"

#include <array>

#include "core/models/json_read.h"
#include "core/proto/message.pb.h"
#include "core/util/invisible_controls.h"
#include "core/util/json.h"

namespace pellumo {

namespace {

// Stands in for a type this build has no key for, so that the list still shows a line.
constexpr const char* kUnsupported = "conv.preview.unsupported";

// Preview keys of the message type names; text has none.
struct TypeNameKey {
    std::string_view name;
    const char* key;
};

constexpr std::array<TypeNameKey, 14> kTypeNameKeys = {{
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
}};

// Null when the name is not in the table.
const char* keyForTypeName(std::string_view typeName) {
    for (const TypeNameKey& entry : kTypeNameKeys) {
        if (entry.name == typeName) return entry.key;
    }
    return nullptr;
}

// Expects p.key to hold the general system key already: it is replaced only by a non-empty string,
// so a notice without its own key still has a line to show. The text is filled in either case, and
// args that are not an object leave p.args empty.
template <class Json>
void readSystemNotice(const Json& system, ConvPreview& p) {
    p.text = jsonAsString(jsonMember(system, "text"));
    const auto& key = jsonMember(system, "key");
    if (jsonKind(key) == JsonKind::String && !jsonText(key).empty()) p.key = jsonText(key);
    const auto& args = jsonMember(system, "args");
    if (jsonKind(args) != JsonKind::Object) return;
    for (const auto& [name, value] : jsonMembers(args)) p.args[std::string(name)] = jsonAsString(value);
}

// The members of a message that a preview reads.
enum MessageMember { kSenderId, kSendTime, kRecalled, kRecalledBy, kType, kText, kMedia, kNote, kSystem, kMembers };

// Must stay in the order of MessageMember, because buildPreview indexes the picked members by
// those enumerators.
constexpr std::array<std::string_view, kMembers> kMemberNames = {
    "sender_id", "send_time_ms", "recalled", "recalled_by", "type", "text", "media", "note", "system",
};

// Written once for a JsonValue tree and for a JsonDocument's values.
template <class Json>
ConvPreview buildPreview(const Json& message) {
    const auto m = pickMembers(message, kMemberNames);
    ConvPreview p;
    // Read before any early return, so recalled messages keep their sender and their time, by
    // which the conversation list is sorted.
    p.senderId = jsonAsString(picked(m[kSenderId]));
    p.sendTimeMs = jsonAsNumber(picked(m[kSendTime]));

    if (jsonAsFlag(picked(m[kRecalled]))) {
        p.key = "conv.preview.recalled";
        std::string by = jsonAsString(picked(m[kRecalledBy]));
        // "0" means that no user is named, so the argument is left out.
        if (!by.empty() && by != "0") p.args["recalled_by"] = std::move(by);
        return p;
    }

    const auto& typeValue = picked(m[kType]);
    // A type that is missing or not a string, a number included, is treated as text.
    const std::string_view type =
        jsonKind(typeValue) == JsonKind::String ? jsonText(typeValue) : std::string_view("MSG_TEXT");
    if (type == "MSG_TEXT") {
        p.text = jsonAsString(jsonMember(picked(m[kText]), "text"));
        return p;
    }

    const char* key = keyForTypeName(type);
    // Text has returned already, so null here means an unknown name.
    p.key = key != nullptr ? key : kUnsupported;

    if (type == "MSG_SYSTEM") {
        readSystemNotice(picked(m[kSystem]), p);
    } else if (type == "MSG_FILE") {
        p.text = withoutShownNameControls(jsonAsString(jsonMember(picked(m[kMedia]), "name")));
    } else if (type == "MSG_NOTE") {
        p.text = jsonAsString(jsonMember(picked(m[kNote]), "title"));
    }
    return p;
}

}  // namespace

ConvPreview buildConvPreview(const JsonValue& message) {
    return buildPreview(message);
}

ConvPreview buildConvPreview(JsonRef message) {
    return buildPreview(message);
}

ConvPreview convPreviewFromJson(std::string_view json) {
    JsonDocument document;
    if (!document.parse(json)) return {};
    return buildPreview(document.root());
}

// The results are string literals, so the pointers stay valid for the whole run. A new type needs
// a case here and a row in kTypeNameKeys, or the two lookups disagree.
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

// Unlike previewKeyForType, this gives an empty string for an unknown name, so a caller can't tell
// it from text.
std::string previewKeyForTypeName(const std::string& typeName) {
    const char* key = keyForTypeName(typeName);
    return key != nullptr ? std::string(key) : std::string();
}

int64_t parseDecimalInt64(const JsonValue& value) {
    // A JSON number also gives 0 here; only strings are parsed.
    if (value.kind != JsonKind::String) return 0;
    return parseDecimalInt64Text(value.stringValue);
}

}  // namespace pellumo
