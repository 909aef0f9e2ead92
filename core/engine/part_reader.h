#pragma once

#include <cstddef>
#include <string>

namespace google::protobuf {
class MessageLite;
}

namespace pellumo {

// Reads a long payload into its message a part per turn: whole top-level fields of about kPartBytes
// at a time, merged in order, so that the message ends as it would have been read at once, or the
// read fails as it would have. A payload of at most kPartBytes is read in one step.
class PartReader {
 public:
  static constexpr size_t kPartBytes = size_t(1) << 20;
  enum class Step { more, done, failed };

  // Merges the next part of `payload` into `into`: `more` while parts are left, `done` once it is
  // all in, `failed` when it does not parse (what `into` holds then means nothing).
  [[nodiscard]] Step next(const std::string& payload, google::protobuf::MessageLite& into);

 private:
  size_t at_ = 0;
};

}  // namespace pellumo
