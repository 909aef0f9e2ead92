/*
 * Turns ids from JSON replies into decimal text and carries text between QString and UTF-8
 * std::string.
 */
#include "desktop/directory/directory_text.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

namespace pellumo::desktop {
namespace {

QString integerText(double number) {
  if (!std::isfinite(number)) return QStringLiteral("0");
  const double whole = std::trunc(number);
  // Outside the 64-bit range there is no id to speak of.
  if (whole < -9.2e18 || whole > 9.2e18) return QStringLiteral("0");
  return QString::number(static_cast<qint64>(whole));
}

}  // namespace

// The exact integer is tried first, since a large id would lose digits as a double. A fraction
// such as 12.7 yields the sentinel and is truncated to "12"; 0.5 truncates to "0" and so ends up
// empty.
QString jsonIdText(const QJsonValue& value) {
  QString text;
  if (value.isString()) {
    text = value.toString();
  } else if (value.isDouble()) {
    const qint64 sentinel = std::numeric_limits<qint64>::min();
    const qint64 exact = value.toInteger(sentinel);
    text = exact != sentinel ? QString::number(exact) : integerText(value.toDouble());
  }
  return text == QLatin1String("0") ? QString() : text;
}

std::string utf8Text(const QString& text) { return text.toUtf8().toStdString(); }

QString fromUtf8Text(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace pellumo::desktop
