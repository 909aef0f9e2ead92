#pragma once

#include <string_view>

namespace google::protobuf {
class MessageLite;
}

namespace pellumo {

// Reads `bytes` into `into` as ParseFromString does, apart from one length-delimited field left
// where it lies: `field` views its last occurrence in `bytes` (empty when there is none), so that a
// long payload is not copied on its way in. False, as ParseFromString, when `bytes` does not parse;
// what `into` and `field` hold then means nothing. The view lives as long as `bytes`.
[[nodiscard]] bool parseViewingField(std::string_view bytes, int fieldNumber, google::protobuf::MessageLite& into,
                                     std::string_view& field);

// ParseFromString over a view: the bytes are read where they lie.
[[nodiscard]] bool parseView(std::string_view bytes, google::protobuf::MessageLite& into);

}  // namespace pellumo
