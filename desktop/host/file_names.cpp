#include "desktop/host/file_names.h"

namespace pellumo::desktop {

namespace {

constexpr qsizetype kMaxNameUnits = 120;

bool isReplaced(QChar c) {
  switch (c.unicode()) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return c.unicode() < 32;
  }
}

}  // namespace

QString sanitizeFileName(const QString& text) {
  QString out = text;
  for (QChar& c : out) {
    if (isReplaced(c)) c = QLatin1Char('_');
  }
  if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String("..")) return QStringLiteral("file");
  if (out.size() > kMaxNameUnits) out.truncate(kMaxNameUnits);
  return out;
}

}  // namespace pellumo::desktop
