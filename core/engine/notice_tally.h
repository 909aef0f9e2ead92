#pragma once

#include <cstddef>
#include <string>

namespace pellumo {

// The notices one turn's handling of a frame or page raises about its messages: the first is
// logged as it comes, the rest only counted, so a hostile slice of a thousand messages writes two
// lines.
class NoticeTally {
 public:
  // True for the first notice, which the caller logs; later ones are only counted.
  [[nodiscard]] bool take() { return notices_++ == 0; }
  // The line that sums up what take() left out of the log; empty when it left out nothing.
  [[nodiscard]] std::string summary() const;

 private:
  size_t notices_ = 0;
};

}  // namespace pellumo
