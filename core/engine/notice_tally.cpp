/*
 * Words the closing log line from the count that take() keeps.
 */
#include "core/engine/notice_tally.h"

namespace pellumo {

std::string NoticeTally::summary() const {
  if (notices_ < 2) return {};
  return std::to_string(notices_ - 1) + " more notices like it left out of the log";
}

}  // namespace pellumo
