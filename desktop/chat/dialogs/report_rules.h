// What the server allows in an abuse report, and what is reported.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace pellumo::desktop {

struct ReportRules {
  QStringList reasons = {QStringLiteral("harass"),  QStringLiteral("fraud"),    QStringLiteral("porn"),
                         QStringLiteral("gambling"), QStringLiteral("illegal"), QStringLiteral("hacked"),
                         QStringLiteral("infringe"), QStringLiteral("minor"),   QStringLiteral("other")};
  int maxEvidence = 9;
  int maxMessages = 20;  // carried with the rules; nothing here applies it
  int maxDesc = 500;     // code points
};

struct ReportTarget {
  QString type;  // "user", "group", "channel", "message" or "moment"
  QString id;    // for "message" the conversation id
  QList<quint64> messageSeqs;
};

}  // namespace pellumo::desktop
