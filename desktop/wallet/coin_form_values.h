// What a confirmed coin form hands on. It carries pay passwords: it has no debug output on purpose.
#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

namespace pellumo::desktop {

struct CoinFormValues {
  qint64 amount = 0;  // a red packet's total
  int count = 1;
  QString packetType = QStringLiteral("lucky");
  QString targetUserId;  // exclusive red packets only
  QString greeting;      // red-packet greeting, transfer remark or cash-order note, trimmed
  QString payPassword;   // the new one in the pay-password form
  QString oldPayPassword;
  QString proofPath;
};

}  // namespace pellumo::desktop

Q_DECLARE_METATYPE(pellumo::desktop::CoinFormValues)
