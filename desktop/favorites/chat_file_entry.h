// One file sent or received in a chat, as the controller collects them and the files page lists
// them. A leaf header: the files page and the controller's file actions share it.
#pragma once

#include <QMetaType>
#include <QString>

namespace pellumo::desktop {

struct ChatFileEntry {
  QString convId;
  QString convTitle;
  quint64 seq = 0;
  QString fileId;
  QString fileName;
  qint64 fileSize = 0;
  qint64 sendTimeMs = 0;
  QString localPath;  // empty when no downloaded copy exists
  bool isMine = false;
  QString senderId;
  QString senderName;
};

}  // namespace pellumo::desktop

Q_DECLARE_METATYPE(pellumo::desktop::ChatFileEntry)
