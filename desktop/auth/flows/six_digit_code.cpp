/*
 * Turns typed text into exactly six ASCII digits or an empty string, judging one UTF-16 unit at a
 * time.
 */
#include "desktop/auth/flows/six_digit_code.h"

namespace pellumo::desktop {

namespace {

constexpr qsizetype kCodeLength = 6;

}  // namespace

QString normalizeSixDigitCode(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.size() != kCodeLength) return QString();
  QString code;
  code.reserve(kCodeLength);
  for (const QChar unit : trimmed) {
    if (unit >= QLatin1Char('0') && unit <= QLatin1Char('9')) {
      code.append(unit);
    } else if (unit.unicode() < 128 || unit.category() != QChar::Number_DecimalDigit) {
      return QString();
    } else {
      // The Arabic-Indic digit U+0663 has digitValue 3, so it is appended as '3'.
      code.append(QChar(u'0' + unit.digitValue()));
    }
  }
  return code;
}

}  // namespace pellumo::desktop
