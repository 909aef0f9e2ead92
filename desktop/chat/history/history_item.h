// One entry of a conversation's history browser, by category.
#pragma once

#include <QList>
#include <QString>

namespace pellumo::desktop {

// Also the history dialog's tab ids.
enum class HistoryCategory { All = 0, Files = 1, Media = 2, Links = 3, Date = 4, Members = 5 };

struct HistoryItem {
  quint64 seq = 0;
  qint64 sendTimeMs = 0;
  QString text;
  QString detail;     // links: the whole message text; files and media: the size
  QString localPath;  // files and media
  bool isVideo = false;
  QString senderId;    // date and members
  QString previewKey;  // date and members: the message type's preview key, empty for text
};

}  // namespace pellumo::desktop
