/*
 * Supplies the shared null value and the strict decimal parser behind the lenient JSON readers,
 * where 0 stands for unusable text.
 */
#include "core/models/json_read.h"

namespace pellumo {

const JsonValue& jsonNull() {
    static const JsonValue null;
    return null;
}

int64_t parseDecimalInt64Text(std::string_view s) {
    if (s.empty()) return 0;
    bool negative = false;
    size_t i = 0;
    if (s[0] == '-') {
        negative = true;
        i = 1;
    }
    if (i == s.size()) return 0;
    // Magnitude limit: 2^63 for a negative value, 2^63 - 1 otherwise.
    const uint64_t limit = negative ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
    uint64_t value = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c < '0' || c > '9') return 0;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests value * 10 + digit <= limit without overflowing: for "9223372036854775808" the
        // last step compares 922337203685477580 with 922337203685477579 and gives 0.
        if (value > (limit - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    if (!negative) return static_cast<int64_t>(value);
    return value == (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(value);
}

}  // namespace pellumo
