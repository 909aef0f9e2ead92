#include "core/engine/part_reader.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message_lite.h>
#include <google/protobuf/wire_format_lite.h>

#include <cstdint>

namespace pellumo {

PartReader::Step PartReader::next(const std::string& payload, google::protobuf::MessageLite& into) {
  if (at_ == 0 && payload.size() <= kPartBytes) {
    at_ = payload.size();
    return into.ParseFromString(payload) ? Step::done : Step::failed;
  }
  if (at_ >= payload.size()) return Step::done;
  const auto* begin = reinterpret_cast<const uint8_t*>(payload.data()) + at_;
  const size_t left = payload.size() - at_;
  google::protobuf::io::CodedInputStream in(begin, static_cast<int>(left));
  // Whole fields up to the part's size: merging them one part after another gives what reading
  // the payload at once does, repeated fields appended in order and the last of a single one kept.
  while (in.CurrentPosition() < static_cast<int>(kPartBytes)) {
    const uint32_t tag = in.ReadTag();
    if (tag == 0) {
      if (!in.ConsumedEntireMessage() || static_cast<size_t>(in.CurrentPosition()) != left) return Step::failed;
      break;
    }
    if (!google::protobuf::internal::WireFormatLite::SkipField(&in, tag)) return Step::failed;
  }
  const int part = in.CurrentPosition();
  google::protobuf::io::CodedInputStream fields(begin, part);
  if (!into.MergeFromCodedStream(&fields) || !fields.ConsumedEntireMessage()) return Step::failed;
  at_ += static_cast<size_t>(part);
  return at_ == payload.size() ? Step::done : Step::more;
}

}  // namespace pellumo
