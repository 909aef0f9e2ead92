#include "core/engine/viewed_field.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message_lite.h>
#include <google/protobuf/wire_format_lite.h>

#include <cstdint>
#include <limits>

namespace pellumo {

namespace {

using google::protobuf::internal::WireFormatLite;

constexpr int kMaxSizeBytes = 5;

// Whole fields merged one run after another read as the run would at once.
bool mergeRun(const uint8_t* begin, int size, google::protobuf::MessageLite& into) {
  if (size == 0) return true;
  google::protobuf::io::CodedInputStream run(begin, size);
  return into.MergeFromCodedStream(&run) && run.ConsumedEntireMessage();
}

}  // namespace

bool parseViewingField(std::string_view bytes, int fieldNumber, google::protobuf::MessageLite& into,
                       std::string_view& field) {
  into.Clear();
  field = {};
  if (bytes.size() > size_t(std::numeric_limits<int>::max())) return false;
  const auto* begin = reinterpret_cast<const uint8_t*>(bytes.data());
  const int size = static_cast<int>(bytes.size());
  const uint32_t wanted = WireFormatLite::MakeTag(fieldNumber, WireFormatLite::WIRETYPE_LENGTH_DELIMITED);
  google::protobuf::io::CodedInputStream in(begin, size);
  // The fields between two occurrences of the wanted one are merged as a run; groups are skipped
  // whole, so a field of the same number inside one is not taken for it.
  int runFrom = 0;
  for (;;) {
    const int at = in.CurrentPosition();
    const uint32_t tag = in.ReadTag();
    if (tag == 0) {
      if (!in.ConsumedEntireMessage() || in.CurrentPosition() != size) return false;
      break;
    }
    if (tag != wanted) {
      if (!WireFormatLite::SkipField(&in, tag)) return false;
      continue;
    }
    // As the message's own reader: a tag and a length of at most five bytes each.
    const int lengthAt = in.CurrentPosition();
    uint64_t length = 0;
    if (lengthAt - at > kMaxSizeBytes || !in.ReadVarint64(&length) || in.CurrentPosition() - lengthAt > kMaxSizeBytes ||
        length > uint64_t(size - in.CurrentPosition()))
      return false;
    const int from = in.CurrentPosition();
    if (!in.Skip(static_cast<int>(length))) return false;
    if (!mergeRun(begin + runFrom, at - runFrom, into)) return false;
    field = bytes.substr(size_t(from), length);
    runFrom = in.CurrentPosition();
  }
  return mergeRun(begin + runFrom, size - runFrom, into);
}

bool parseView(std::string_view bytes, google::protobuf::MessageLite& into) {
  if (bytes.size() > size_t(std::numeric_limits<int>::max())) return false;
  return into.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace pellumo
