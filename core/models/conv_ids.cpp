/*
 * Builds one-to-one conversation ids and takes them apart again. Sorting the two user ids
 * numerically gives both participants the same id, whichever order they are passed in. An empty
 * string reports failure throughout, so callers must test for it.
 */
#include "core/models/conv_ids.h"

namespace pellumo {

namespace {

bool isDigitId(const std::string& id) {
    if (id.empty()) return false;
    for (const char c : id) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Numeric order for ids without leading zeros: shorter first, then byte by byte.
bool idLess(const std::string& a, const std::string& b) {
    // "9" comes before "10" here, while a plain byte comparison would put "10" first.
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

}  // namespace

std::string singleConvId(const std::string& a, const std::string& b) {
    if (!isDigitId(a) || !isDigitId(b)) return {};
    if (a == b) return {};
    const bool aFirst = idLess(a, b);
    const std::string& lower = aFirst ? a : b;
    const std::string& higher = aFirst ? b : a;
    return "s_" + lower + "_" + higher;
}

std::string selfConvId(const std::string& userId) {
    if (!isDigitId(userId)) return {};
    return "s_" + userId + "_" + userId;
}

bool isSelfConv(const std::string& convId, const std::string& userId) {
    const std::string self = selfConvId(userId);
    // Without the empty test, an invalid user id would match an empty conversation id.
    return !self.empty() && self == convId;
}

std::string peerOfSingleConv(const std::string& convId, const std::string& selfId) {
    if (convId.size() < 3 || convId.compare(0, 2, "s_") != 0) return {};
    // In "s_12_34" the separator is at 4, giving "12" and "34"; the parts are not checked for
    // digits.
    const size_t sep = convId.find('_', 2);
    if (sep == std::string::npos) return {};
    const std::string left = convId.substr(2, sep - 2);
    const std::string right = convId.substr(sep + 1);
    if (left.empty() || right.empty()) return {};
    if (left == right) return {};
    if (left == selfId) return right;
    if (right == selfId) return left;
    return {};
}

}  // namespace pellumo
