#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellumo {

enum class JsonKind : std::int32_t {
    Null = 0,
    Bool = 1,
    Number = 2,
    String = 3,
    Array = 4,
    Object = 5,
};

// One node of a parsed JSON tree. Only the fields of `kind` carry data; the
// others keep their defaults. The getters never convert between kinds.
class JsonValue {
public:
    JsonKind kind = JsonKind::Null;
    bool boolValue = false;
    double realValue = 0.0;
    std::int64_t intValue = 0;
    std::string stringValue;
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    // Declared here, defaulted in the source: the member vectors hold this type itself,
    // which some compilers cannot complete while implicit members are generated.
    JsonValue();
    JsonValue(const JsonValue& other);
    JsonValue(JsonValue&& other) noexcept;
    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept;
    ~JsonValue();

    // Last member with this key; a shared null value when absent or not an object.
    [[nodiscard]] const JsonValue& get(const std::string& key) const;
    [[nodiscard]] std::string stringOr(const std::string& fallback) const;
    [[nodiscard]] std::int64_t intOr(std::int64_t fallback) const;
    [[nodiscard]] bool boolOr(bool fallback) const;
};

// The single JSON value making up the whole text, or nothing when the text is not accepted.
[[nodiscard]] std::optional<JsonValue> parseJson(std::string_view text);

// Writes `text` as one quoted, escaped JSON string literal.
void appendJsonString(std::ostream& out, const std::string& text);

}  // namespace pellumo
