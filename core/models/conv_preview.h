#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/models/preview_args.h"
#include "core/util/json.h"

namespace pellumo {

// One-line description of a conversation's last message. `key` empty means: show `text` as it is;
// otherwise `key` is an i18n key and `args` its arguments.
struct ConvPreview {
    std::string key;
    std::string text;
    std::string senderId;
    PreviewArgs args;
    int64_t sendTimeMs = 0;
    int32_t status = 1;  // 0 pending, 1 stored, 2 failed (as the message store keeps it)

    bool operator==(const ConvPreview&) const = default;
};

// Preview of one message in its JSON form (a `v1::Message` as the REST server writes it).
[[nodiscard]] ConvPreview buildConvPreview(const JsonValue& message);
// The same for a value of a JsonDocument.
[[nodiscard]] ConvPreview buildConvPreview(JsonRef message);

// The same for a JSON text; text that is not JSON gives the default preview.
[[nodiscard]] ConvPreview convPreviewFromJson(std::string_view json);

// Preview key of a `v1::MsgType` value: empty for text, "conv.preview.unsupported" when unknown.
[[nodiscard]] const char* previewKeyForType(int type);

// Preview key of a type name ("MSG_IMAGE"); empty when the name is not in the table (text included).
[[nodiscard]] std::string previewKeyForTypeName(const std::string& typeName);

// Whole-string decimal of a JSON string value: optional "-", digits, within int64; anything else 0.
[[nodiscard]] int64_t parseDecimalInt64(const JsonValue& value);

}  // namespace pellumo
