// One message found by the side pane's local message search.
#pragma once

#include <QString>
#include <QtGlobal>

namespace pellumo::desktop {

struct MessageHit {
  QString convId;
  quint64 seq = 0;
  QString text;  // the stored search text; a file message's file name
  qint64 sendTimeMs = 0;
  bool isFile = false;

  bool operator==(const MessageHit&) const = default;
};

}  // namespace pellumo::desktop
