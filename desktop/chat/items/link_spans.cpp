/*
 * Finds link-like runs in a text with one shared pattern, trims closing punctuation from each and
 * returns the spans in text order. Positions refer to the text as given, while a span's url may
 * have a scheme added.
 */
#include "desktop/chat/items/link_spans.h"

#include <QRegularExpression>

namespace pellumo::desktop {
namespace {

const QString kTrailing = QStringLiteral(".,;:!?'\")]}>\uFF0C\u3002\uFF01\uFF1F\uFF1B\uFF1A\u3001\uFF09\u3011\u300B\u300D\u300F\u201D\u2019\u2026");

const QRegularExpression& linkPattern() {
  static const QRegularExpression pattern(
      QStringLiteral("(?:https?://|pellumo://|www\\.)[^\\s<>\"'\uFF0C\u3002\uFF01\uFF1F\uFF1B\u3001\uFF08\uFF09\u3010\u3011"
                     "\u300A\u300B\u300C\u300D\u300E\u300F\u201C\u201D\u2018\u2019]+"),
      QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

// Drops trailing punctuation; a closing parenthesis stays while the parentheses balance.
QString trimTrailing(QString text) {
  while (!text.isEmpty() && kTrailing.contains(text.back())) {
    // A path ending in "x_(y)" has one bracket of each kind and keeps its end; one ending in "x)"
    // loses the bracket.
    if (text.back() == QLatin1Char(')') && text.count(QLatin1Char('(')) >= text.count(QLatin1Char(')'))) break;
    text.chop(1);
  }
  return text;
}

bool startsWithWww(const QString& text) { return text.startsWith(QLatin1String("www."), Qt::CaseInsensitive); }

}  // namespace

QList<LinkSpan> findLinkSpans(const QString& text) {
  QList<LinkSpan> links;
  auto it = linkPattern().globalMatch(text);
  while (it.hasNext()) {
    const QRegularExpressionMatch match = it.next();
    const QString found = trimTrailing(match.captured(0));
    QString host;
    const qsizetype scheme = found.indexOf(QLatin1String("://"));
    if (scheme >= 0) {
      host = found.mid(scheme + 3);
    } else if (startsWithWww(found)) {
      host = found.mid(4);
    } else {
      continue;
    }
    if (host.isEmpty()) continue;
    LinkSpan span;
    span.start = match.capturedStart(0);
    span.length = found.size();
    span.url = startsWithWww(found) ? QStringLiteral("https://") + found : found;
    links.append(span);
  }
  return links;
}

}  // namespace pellumo::desktop
