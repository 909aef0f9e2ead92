#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

class JsonRef;

// A parsed JSON text kept as one flat array of nodes instead of a JsonValue tree: strings refer
// into the text itself (into a buffer of the document where they held escapes), so reading a long
// list costs a few allocations in all. For large lists that are read once and dropped. The text
// must outlive the document and every JsonRef taken from it.
class JsonDocument {
public:
    // One value, followed in the array by its whole subtree: a container's children come right
    // after it, an object's as key and value in turn. Sixteen bytes, so that long lists stay small.
    struct Node {
        union {
            const char* chars;     // String
            std::int64_t integer;  // Number; Bool: 0 or 1
            std::size_t span;      // Array, Object: nodes in the subtree, this one included
        };
        // String: bytes; Array: items; Object: members; Number with a double of its own: its index
        // in the document's doubles. 48 bits: no text in memory comes near that.
        std::uint32_t sizeLow;
        std::uint16_t sizeHigh;
        std::uint8_t kind;   // a JsonKind
        std::uint8_t flags;  // Number: kOwnReal when its double is not just `integer`

        static constexpr std::uint8_t kOwnReal = 1;

        [[nodiscard]] std::size_t size() const { return sizeLow | (static_cast<std::size_t>(sizeHigh) << 32); }
        void setSize(std::size_t n)
        {
            sizeLow = static_cast<std::uint32_t>(n);
            sizeHigh = static_cast<std::uint16_t>(n >> 32);
        }
    };

    JsonDocument() = default;
    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;
    JsonDocument(JsonDocument&&) noexcept = default;
    JsonDocument& operator=(JsonDocument&&) noexcept = default;
    ~JsonDocument() = default;

    // Accepts exactly the texts that parseJson accepts; on false the document is empty.
    [[nodiscard]] bool parse(std::string_view text);
    // The whole text's value; null while nothing was parsed.
    [[nodiscard]] JsonRef root() const;
    // The same value as the JsonValue tree that parseJson gives.
    [[nodiscard]] JsonValue toValue() const;

private:
    std::vector<Node> nodes_;
    std::vector<double> reals_;
    std::unique_ptr<char[]> unescaped_;
};

// A read-only handle on one value of a JsonDocument, cheap to copy. Reads like JsonValue: no
// getter converts between kinds, a missing member is null.
class JsonRef {
public:
    using Node = JsonDocument::Node;

    JsonRef() : node_(&kNullNode) {}
    explicit JsonRef(const Node* node) : node_(node) {}

    [[nodiscard]] JsonKind kind() const { return static_cast<JsonKind>(node_->kind); }
    // The bytes of a string after its escapes are resolved; empty for any other kind.
    [[nodiscard]] std::string_view text() const
    {
        return kind() == JsonKind::String ? std::string_view(node_->chars, node_->size()) : std::string_view();
    }
    [[nodiscard]] std::int64_t intOr(std::int64_t fallback) const
    {
        return kind() == JsonKind::Number ? node_->integer : fallback;
    }
    [[nodiscard]] bool boolOr(bool fallback) const
    {
        return kind() == JsonKind::Bool ? node_->integer != 0 : fallback;
    }
    // Items of an array or members of an object; 0 for other kinds.
    [[nodiscard]] std::size_t size() const
    {
        return isContainer(node_) ? node_->size() : 0;
    }
    // Last member with this key; null when absent or not an object.
    [[nodiscard]] JsonRef get(std::string_view key) const;

    class Iterator;
    class MemberIterator;
    template <class It>
    struct Range {
        It first;
        It last;
        [[nodiscard]] It begin() const { return first; }
        [[nodiscard]] It end() const { return last; }
    };

    // An array's items; empty for other kinds.
    [[nodiscard]] Range<Iterator> items() const;
    // An object's members in document order; empty for other kinds.
    [[nodiscard]] Range<MemberIterator> members() const;

private:
    static bool isContainer(const Node* n)
    {
        return n->kind == static_cast<std::uint8_t>(JsonKind::Array) || n->kind == static_cast<std::uint8_t>(JsonKind::Object);
    }
    // The value after `n` and its subtree.
    static const Node* next(const Node* n) { return isContainer(n) ? n + n->span : n + 1; }

    static constexpr Node kNullNode = {};

    const Node* node_;
};

struct JsonMember {
    std::string_view key;
    JsonRef value;
};

class JsonRef::Iterator {
public:
    explicit Iterator(const Node* at) : at_(at) {}
    [[nodiscard]] JsonRef operator*() const { return JsonRef(at_); }
    Iterator& operator++()
    {
        at_ = JsonRef::next(at_);
        return *this;
    }
    [[nodiscard]] bool operator==(const Iterator& other) const = default;

private:
    const Node* at_;
};

class JsonRef::MemberIterator {
public:
    explicit MemberIterator(const Node* at) : at_(at) {}
    // An object's children are its keys and values in turn.
    [[nodiscard]] JsonMember operator*() const
    {
        return JsonMember{std::string_view(at_->chars, at_->size()), JsonRef(at_ + 1)};
    }
    MemberIterator& operator++()
    {
        at_ = JsonRef::next(at_ + 1);
        return *this;
    }
    [[nodiscard]] bool operator==(const MemberIterator& other) const = default;

private:
    const Node* at_;
};

inline JsonRef::Range<JsonRef::Iterator> JsonRef::items() const
{
    if (kind() != JsonKind::Array)
        return {Iterator(node_), Iterator(node_)};
    return {Iterator(node_ + 1), Iterator(node_ + node_->span)};
}

inline JsonRef::Range<JsonRef::MemberIterator> JsonRef::members() const
{
    if (kind() != JsonKind::Object)
        return {MemberIterator(node_), MemberIterator(node_)};
    return {MemberIterator(node_ + 1), MemberIterator(node_ + node_->span)};
}

// Writes `text` as one quoted, escaped JSON string literal.
void appendJsonString(std::ostream& out, const std::string& text);

}  // namespace pellumo
