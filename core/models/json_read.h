#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/util/json.h"

// Lenient readers of the members of server replies: a wrong kind or a missing member gives the
// default, never an error.
namespace pellumo {

// A JSON string's text; any other kind gives the fallback (a number is not converted).
[[nodiscard]] inline std::string jsonAsString(const JsonValue& v, const std::string& fallback = std::string()) {
    return v.kind == JsonKind::String ? v.stringValue : fallback;
}

// Only the literal true is true.
[[nodiscard]] inline bool jsonAsFlag(const JsonValue& v) {
    return v.kind == JsonKind::Bool && v.boolValue;
}

// Whole-text decimal: optional "-", one or more digits, nothing else, within int64; else 0.
[[nodiscard]] int64_t parseDecimalInt64Text(std::string_view s);

// A JSON number's integer value, a decimal string's value, 0 for anything else.
[[nodiscard]] inline int64_t jsonAsNumber(const JsonValue& v) {
    if (v.kind == JsonKind::Number) return v.intValue;
    if (v.kind == JsonKind::String) return parseDecimalInt64Text(v.stringValue);
    return 0;
}

// The shared null value: what a missing member reads as.
[[nodiscard]] const JsonValue& jsonNull();

// Byte-wise equality for short member names, without a library call per candidate.
[[nodiscard]] inline bool sameName(std::string_view key, const std::string& name) {
    if (key.size() != name.size()) return false;
    for (std::size_t k = 0; k < key.size(); ++k) {
        if (key[k] != name[k]) return false;
    }
    return true;
}

// Finds several members of an object in one pass over its members: slot i is the last member named
// keys[i] (as JsonValue::get would find it), or null when there is none or `object` is no object.
template <std::size_t N>
[[nodiscard]] std::array<const JsonValue*, N> pickMembers(const JsonValue& object,
                                                          const std::array<std::string_view, N>& keys) {
    std::array<const JsonValue*, N> found;
    found.fill(&jsonNull());
    if (object.kind != JsonKind::Object) return found;
    for (const auto& [name, value] : object.members) {
        for (std::size_t i = 0; i < N; ++i) {
            if (sameName(keys[i], name)) {
                found[i] = &value;
                break;
            }
        }
    }
    return found;
}

}  // namespace pellumo
