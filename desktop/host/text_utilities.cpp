/*
 * Prepares short texts for display and tells test hosts from others; the functions share no state.
 * The snippet cutter counts in code points but slices in UTF-16 units, so it converts its window
 * from one to the other before the grapheme checks of text_bounds settle the final cuts.
 */
#include "desktop/host/text_utilities.h"

#include <QList>

#include <algorithm>

#include "desktop/host/text_bounds.h"

namespace pellumo::desktop {

namespace {

// Hosts of the service's own test deployment.
constexpr const char* kTestHosts[] = {"test.pellumo.com", "api-test.pellumo.com", "web-test.pellumo.com"};

const QString kEllipsis = QStringLiteral("\u2026");

// How many UTF-16 units `count` code points of `points` take, from code point `first` on.
qsizetype unitsOf(const QList<uint>& points, qsizetype first, qsizetype count) {
  qsizetype units = 0;
  for (qsizetype i = first; i < first + count; ++i) units += points.at(i) > 0xFFFF ? 2 : 1;
  return units;
}

}  // namespace

QString searchSnippet(const QString& text, const QString& query, int maxChars) {
  QString line = text;
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  const QList<uint> points = line.toUcs4();
  const qsizetype total = points.size();
  if (total <= maxChars) return line;
  if (maxChars <= 0) return {};

  const qsizetype matchUnit = query.isEmpty() ? -1 : line.indexOf(query, 0, Qt::CaseInsensitive);
  const qsizetype matchPos = matchUnit < 0 ? 0 : QStringView(line).left(matchUnit).toUcs4().size();
  const qsizetype queryPoints = query.toUcs4().size();
  // Centres the match by splitting the points the query leaves over. With maxChars 20, a query of
  // 4 and a match at 50, the window starts at 50 - 8 = 42. In a text of 100 points a match at 95
  // gives 87, which the last clamp pulls back to 80, so the window stays full.
  qsizetype start = matchPos - (maxChars - queryPoints) / 2;
  start = std::max<qsizetype>(start, 0);
  start = std::min<qsizetype>(start, total - maxChars);

  // The cuts move inward to where graphemes meet: an emoji sequence or a letter with its marks
  // is shown whole or not at all.
  qsizetype from = unitsOf(points, 0, start);
  qsizetype to = from + unitsOf(points, start, maxChars);
  while (from < to && !isGraphemeStart(line, from)) from += line.at(from).isHighSurrogate() ? 2 : 1;
  while (to > from && !isGraphemeStart(line, to)) to = codePointStart(line, to - 1);

  QString out;
  // Judged by the window before its edges moved inward: an edge at the text's own start or end is
  // already a boundary and stays put. The marks come on top of maxChars.
  if (start > 0) out += kEllipsis;
  out += QStringView(line).mid(from, to - from);
  if (start + maxChars < total) out += kEllipsis;
  return out;
}

bool isTestServerUrl(const QUrl& url) {
  const QString host = url.host(QUrl::FullyDecoded).toLower();
  if (host.isEmpty()) return false;
  // QUrl gives an IPv6 host without its brackets, hence the bare "::1".
  if (host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1"))
    return true;
  return std::any_of(std::begin(kTestHosts), std::end(kTestHosts),
                     [&host](const char* test) { return host == QLatin1String(test); });
}

QString maskContact(const QString& contact) {
  const qsizetype at = contact.indexOf(QLatin1Char('@'));
  if (at > 0) {
    const qsizetype first = contact.at(0).isHighSurrogate() && at > 1 ? 2 : 1;  // whole character
    return contact.left(first) + QStringLiteral("***") + contact.mid(at);
  }
  if (contact.size() < 7) return contact;
  return contact.left(3) + QStringLiteral("***") + contact.right(3);
}

// The closing mark ends the isolate, so text appended after it keeps its own direction.
QString bidiIsolate(const QString& text) { return QStringLiteral("\u2066") + text + QStringLiteral("\u2069"); }

}  // namespace pellumo::desktop
