// One pending reminder of a chat message.
#pragma once

#include <QMetaType>
#include <QString>

namespace pellumo::desktop {

struct MessageReminder {
  QString convId;
  quint64 seq = 0;  // never 0 in a kept reminder
  QString text;     // preview for the notification and the list
  qint64 dueMs = 0;
};

}  // namespace pellumo::desktop

Q_DECLARE_METATYPE(pellumo::desktop::MessageReminder)
