// Calling regions of the phone fields and the canonical account text sent to the server.
#pragma once

#include <QList>
#include <QString>

namespace pellumo::desktop {

struct CallingRegion {
  QString code;  // ISO 3166 two-letter code in capitals
  QString dial;  // calling code, digits without "+"
};

// The 19 selectable regions in menu order.
[[nodiscard]] const QList<CallingRegion>& callingRegions();
// The system locale's region when it is in the table, else "CN".
[[nodiscard]] QString defaultRegion();
// The region's calling code; "86" for a region not in the table.
[[nodiscard]] QString dialCodeFor(const QString& region);
// An e-mail address as trimmed, or a phone number as "+" and 8 to 15 digits; empty when the text
// is neither.
[[nodiscard]] QString normalizeAccount(const QString& region, const QString& text);
// The region whose calling code is the longest prefix of an international number; empty when none.
[[nodiscard]] QString regionForPhone(const QString& phone);

}  // namespace pellumo::desktop
