#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
[[nodiscard]] inline bool sameName(std::string_view key, std::string_view name) {
    if (key.size() != name.size()) return false;
    for (std::size_t k = 0; k < key.size(); ++k) {
        if (key[k] != name[k]) return false;
    }
    return true;
}

// The same readers for a value of a JsonDocument.
[[nodiscard]] inline std::string jsonAsString(JsonRef v, const std::string& fallback = std::string()) {
    return v.kind() == JsonKind::String ? std::string(v.text()) : fallback;
}

[[nodiscard]] inline bool jsonAsFlag(JsonRef v) {
    return v.boolOr(false);
}

[[nodiscard]] inline int64_t jsonAsNumber(JsonRef v) {
    if (v.kind() == JsonKind::Number) return v.intOr(0);
    if (v.kind() == JsonKind::String) return parseDecimalInt64Text(v.text());
    return 0;
}

// What readers written once for both kinds of tree use.
[[nodiscard]] inline JsonKind jsonKind(const JsonValue& v) {
    return v.kind;
}
[[nodiscard]] inline JsonKind jsonKind(JsonRef v) {
    return v.kind();
}
// A string's bytes; empty for any other kind.
[[nodiscard]] inline std::string_view jsonText(const JsonValue& v) {
    return v.kind == JsonKind::String ? std::string_view(v.stringValue) : std::string_view();
}
[[nodiscard]] inline std::string_view jsonText(JsonRef v) {
    return v.text();
}
[[nodiscard]] inline const JsonValue& jsonMember(const JsonValue& v, const std::string& key) {
    return v.get(key);
}
[[nodiscard]] inline JsonRef jsonMember(JsonRef v, std::string_view key) {
    return v.get(key);
}
// An object's members as (key, value) pairs; empty for any other kind.
[[nodiscard]] inline const std::vector<std::pair<std::string, JsonValue>>& jsonMembers(const JsonValue& v) {
    static const std::vector<std::pair<std::string, JsonValue>> none;
    return v.kind == JsonKind::Object ? v.members : none;
}
[[nodiscard]] inline JsonRef::Range<JsonRef::MemberIterator> jsonMembers(JsonRef v) {
    return v.members();
}
// A slot of pickMembers as a value.
[[nodiscard]] inline const JsonValue& picked(const JsonValue* v) {
    return *v;
}
[[nodiscard]] inline JsonRef picked(JsonRef v) {
    return v;
}

// Slot of `name` among distinct `keys`, or N when it is none of them. The search starts at `hint`
// and wraps around, so that members sent in the order of `keys` are found at the first try.
template <std::size_t N>
[[nodiscard]] std::size_t keySlot(const std::array<std::string_view, N>& keys, std::string_view name,
                                  std::size_t hint) {
    for (std::size_t k = 0; k < N; ++k) {
        const std::size_t i = hint + k < N ? hint + k : hint + k - N;
        if (sameName(keys[i], name)) return i;
    }
    return N;
}

// Finds several members of an object in one pass over its members: slot i is the last member named
// keys[i] (as JsonValue::get would find it), or null when there is none or `object` is no object.
// The keys must be distinct.
template <std::size_t N>
[[nodiscard]] std::array<const JsonValue*, N> pickMembers(const JsonValue& object,
                                                          const std::array<std::string_view, N>& keys) {
    std::array<const JsonValue*, N> found;
    found.fill(&jsonNull());
    if (object.kind != JsonKind::Object) return found;
    std::size_t hint = 0;
    for (const auto& [name, value] : object.members) {
        const std::size_t i = keySlot(keys, name, hint);
        if (i == N) continue;
        found[i] = &value;
        hint = i + 1 < N ? i + 1 : 0;
    }
    return found;
}

template <std::size_t N>
[[nodiscard]] std::array<JsonRef, N> pickMembers(JsonRef object, const std::array<std::string_view, N>& keys) {
    std::array<JsonRef, N> found;
    std::size_t hint = 0;
    for (const auto& [name, value] : object.members()) {
        const std::size_t i = keySlot(keys, name, hint);
        if (i == N) continue;
        found[i] = value;
        hint = i + 1 < N ? i + 1 : 0;
    }
    return found;
}

}  // namespace pellumo
