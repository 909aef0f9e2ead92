// One tip line that exists only on this device, shown among a conversation's messages.
#pragma once

#include <QHash>
#include <QString>
#include <QtGlobal>

namespace pellumo::desktop {

struct LocalTip {
  QString id;       // "tip:" and 32 hexadecimal digits
  QString conv_id;  // never empty
  QString key;      // i18n key of the notice text; never empty
  QHash<QString, QString> args;
  qint64 time_ms = 0;

  bool operator==(const LocalTip&) const = default;
};

}  // namespace pellumo::desktop
