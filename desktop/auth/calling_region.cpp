/*
 * Turns typed text into an account text and finds regions, all from one static table.
 * normalizeAccount tests a text with "@" as an e-mail address and passes anything else to
 * normalizePhone, which drops separators, puts the region's calling code in front unless there is
 * a "+", and checks the result. An empty string reports unusable input. regionForPhone goes the
 * other way, from an international number to its region.
 */
#include "desktop/auth/calling_region.h"

#include <QLocale>
#include <QRegularExpression>

namespace pellumo::desktop {

namespace {

const QString kFallbackRegion = QStringLiteral("CN");
const QString kFallbackDial = QStringLiteral("86");
// Both limits count the calling code but not the "+"; 15 is the longest number E.164 allows.
constexpr qsizetype kMinDigits = 8;
constexpr qsizetype kMaxDigits = 15;

bool isPhoneSeparator(QChar c) {
  return c.isSpace() || c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char('-') ||
         c == QLatin1Char('.');
}

// QChar::isDigit would also accept digits of other scripts. An empty text gives true, so the
// caller checks the length first.
bool isAsciiDigits(const QString& text) {
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  }
  return true;
}

// For "FR", "01 23 45 67 89" becomes "0123456789", loses its zero, gains "33" and comes out as
// "+33123456789" with 11 digits. Characters that are not separators, such as letters, stay in and
// fail the digit check.
QString normalizePhone(const QString& region, const QString& trimmed) {
  QString phone;
  phone.reserve(trimmed.size());
  for (const QChar c : trimmed) {
    if (!isPhoneSeparator(c)) phone.append(c);
  }
  QString digits;
  if (phone.startsWith(QLatin1Char('+'))) {
    digits = phone.mid(1);  // the number names its country itself
  } else {
    qsizetype zeros = 0;
    while (zeros < phone.size() && phone.at(zeros) == QLatin1Char('0')) ++zeros;  // trunk prefix
    const QString rest = phone.mid(zeros);
    if (rest.isEmpty()) return QString();
    digits = dialCodeFor(region) + rest;
  }
  if (digits.size() < kMinDigits || digits.size() > kMaxDigits || !isAsciiDigits(digits)) return QString();
  return QLatin1Char('+') + digits;
}

}  // namespace

const QList<CallingRegion>& callingRegions() {
  // Built once and never changed, so regionForPhone can hold pointers to its rows.
  static const QList<CallingRegion> regions = {
      {QStringLiteral("CN"), QStringLiteral("86")},  {QStringLiteral("VN"), QStringLiteral("84")},
      {QStringLiteral("HK"), QStringLiteral("852")}, {QStringLiteral("MO"), QStringLiteral("853")},
      {QStringLiteral("TW"), QStringLiteral("886")}, {QStringLiteral("TH"), QStringLiteral("66")},
      {QStringLiteral("KH"), QStringLiteral("855")}, {QStringLiteral("LA"), QStringLiteral("856")},
      {QStringLiteral("MM"), QStringLiteral("95")},  {QStringLiteral("MY"), QStringLiteral("60")},
      {QStringLiteral("SG"), QStringLiteral("65")},  {QStringLiteral("ID"), QStringLiteral("62")},
      {QStringLiteral("PH"), QStringLiteral("63")},  {QStringLiteral("JP"), QStringLiteral("81")},
      {QStringLiteral("KR"), QStringLiteral("82")},  {QStringLiteral("US"), QStringLiteral("1")},
      {QStringLiteral("FR"), QStringLiteral("33")},  {QStringLiteral("DE"), QStringLiteral("49")},
      {QStringLiteral("AE"), QStringLiteral("971")},
  };
  return regions;
}

QString defaultRegion() {
  const QString code = QLocale::territoryToCode(QLocale::system().territory());
  for (const CallingRegion& region : callingRegions()) {
    // The code is empty when Qt has none for the territory, and then no row is taken.
    if (!code.isEmpty() && region.code == code) return code;
  }
  return kFallbackRegion;
}

QString dialCodeFor(const QString& region) {
  for (const CallingRegion& row : callingRegions()) {
    if (row.code == region) return row.dial;
  }
  return kFallbackDial;
}

QString normalizeAccount(const QString& region, const QString& text) {
  static const QRegularExpression email(QRegularExpression::anchoredPattern(QStringLiteral("[^@\\s]+@[^@\\s]+\\.[^@\\s]+")));
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return QString();
  // An "@" settles the kind: a malformed address is refused rather than tried as a phone number.
  if (trimmed.contains(QLatin1Char('@'))) return email.match(trimmed).hasMatch() ? trimmed : QString();
  return normalizePhone(region, trimmed);
}

QString regionForPhone(const QString& phone) {
  const QString trimmed = phone.trimmed();
  // Without "+" the leading digits may be a local number, so no region is read from them.
  if (!trimmed.startsWith(QLatin1Char('+'))) return QString();
  const QStringView digits = QStringView(trimmed).mid(1);
  const CallingRegion* best = nullptr;
  for (const CallingRegion& row : callingRegions()) {
    if (!digits.startsWith(row.dial)) continue;
    // No calling code in the table begins with another, so at most one row matches today; the
    // comparison keeps the result independent of row order if such a pair is added.
    if (best == nullptr || row.dial.size() > best->dial.size()) best = &row;
  }
  return best == nullptr ? QString() : best->code;
}

}  // namespace pellumo::desktop
