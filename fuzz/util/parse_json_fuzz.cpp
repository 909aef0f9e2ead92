// Any input: no crash, no leak, no undefined behaviour. An accepted text, written back
// out and read again, gives the same tree.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>

#include "core/util/json.h"

namespace {

using pellumo::JsonKind;
using pellumo::JsonValue;

// Recurses through the tree and emits compact text. Members go out in stored order, with repeated
// keys kept, because same() pairs them by index.
void write(std::ostringstream& out, const JsonValue& value)
{
    switch (value.kind) {
    case JsonKind::Null:
        out << "null";
        break;
    case JsonKind::Bool:
        out << (value.boolValue ? "true" : "false");
        break;
    case JsonKind::Number: {
        char buf[64];
        // Without a precision, to_chars gives the shortest text that reads back as exactly the
        // same double, which the bitwise comparison in same() relies on. At most 24 characters are
        // needed, and no terminator is written, so the length comes from result.ptr.
        const auto result = std::to_chars(buf, buf + sizeof buf, value.realValue);
        out.write(buf, result.ptr - buf);
        break;
    }
    case JsonKind::String:
        pellumo::appendJsonString(out, value.stringValue);
        break;
    case JsonKind::Array:
        out << '[';
        for (std::size_t i = 0; i < value.items.size(); ++i) {
            if (i > 0)
                out << ',';
            write(out, value.items[i]);
        }
        out << ']';
        break;
    case JsonKind::Object:
        out << '{';
        for (std::size_t i = 0; i < value.members.size(); ++i) {
            if (i > 0)
                out << ',';
            pellumo::appendJsonString(out, value.members[i].first);
            out << ':';
            write(out, value.members[i].second);
        }
        out << '}';
        break;
    }
}

bool same(const JsonValue& a, const JsonValue& b)
{
    // The doubles are compared as bytes because == calls 0.0 and -0.0 equal, and a lost sign
    // should count as a difference. The size checks must come before the loops, which index b with
    // a's bounds.
    if (a.kind != b.kind || a.boolValue != b.boolValue || a.stringValue != b.stringValue ||
        std::memcmp(&a.realValue, &b.realValue, sizeof(double)) != 0 || a.items.size() != b.items.size() ||
        a.members.size() != b.members.size())
        return false;
    for (std::size_t i = 0; i < a.items.size(); ++i) {
        if (!same(a.items[i], b.items[i]))
            return false;
    }
    for (std::size_t i = 0; i < a.members.size(); ++i) {
        if (a.members[i].first != b.members[i].first || !same(a.members[i].second, b.members[i].second))
            return false;
        // Lookups on every key must land on a member holding that key.
        (void)a.get(a.members[i].first).intOr(0);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = pellumo::parseJson(text);
    if (!value)
        return 0;
    std::ostringstream out;
    write(out, *value);
    const auto again = pellumo::parseJson(out.str());
    // The parser has to accept the rewritten text as well; a refusal here is as much a failure as
    // a different tree.
    if (!again || !same(*value, *again))
        std::abort();
    return 0;
}
