// The one-to-one peer's delivered and read positions that feed a row's ticks.
#pragma once

#include <QtGlobal>

namespace pellumo::desktop {

struct PeerMarks {
  bool set = false;  // known: only in a one-to-one chat with another user
  quint64 deliveredSeq = 0;
  quint64 readSeq = 0;

  bool operator==(const PeerMarks&) const = default;
};

}  // namespace pellumo::desktop
