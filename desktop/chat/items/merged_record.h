// What the merged-record viewer shows for one merged chat record.
#pragma once

#include <QList>
#include <QString>

#include <string>

namespace pellumo::desktop {

// One forwarded message of a record.
struct MergedRow {
  QString senderName;
  QString timeText;  // local time, "yyyy-MM-dd HH:mm:ss"
  QString preview;
  std::string body;  // a nested merged record's whole message; empty for every other row
  int type = 0;      // v1::MsgType value
  std::string fileId;
  QString fileName;
  QString senderId;
};

struct MergedRecord {
  QString title;
  QList<MergedRow> rows;
};

}  // namespace pellumo::desktop
