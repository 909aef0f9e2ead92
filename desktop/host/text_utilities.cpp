#include "desktop/host/text_utilities.h"

#include <QList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace pellumo::desktop {

namespace {

// Hosts of the service's own test deployment.
constexpr const char* kTestHosts[] = {"test.pellumo.com", "api-test.pellumo.com", "web-test.pellumo.com"};

const QString kEllipsis = QStringLiteral("\u2026");

// How far back a boundary check looks: every real grapheme is far shorter.
constexpr qsizetype kBoundaryContext = 64;

// A code point boundary at or before `index`: never between the halves of a surrogate pair.
qsizetype codePointStart(QStringView text, qsizetype index) {
  if (index > 0 && index < text.size() && text.at(index).isLowSurrogate() && text.at(index - 1).isHighSurrogate())
    return index - 1;
  return index;
}

// How many UTF-16 units `count` code points of `points` take, from code point `first` on.
qsizetype unitsOf(const QList<uint>& points, qsizetype first, qsizetype count) {
  qsizetype units = 0;
  for (qsizetype i = first; i < first + count; ++i) units += points.at(i) > 0xFFFF ? 2 : 1;
  return units;
}

}  // namespace

qsizetype clipPoint(QStringView text, qsizetype maxUnits) {
  if (maxUnits <= 0) return 0;
  if (text.size() <= maxUnits) return text.size();
  // Whether a grapheme ends at `maxUnits` depends on what comes before it and on the code point
  // after it: the finder reads the prefix from the start (pairs of regional indicators count from
  // there) and one code point beyond.
  const QStringView head = text.left(maxUnits + 2);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head);
  finder.setPosition(maxUnits);
  const qsizetype cut = finder.isAtBoundary() ? maxUnits : finder.toPreviousBoundary();
  if (cut > 0) return cut;
  return codePointStart(text, maxUnits);
}

QString clippedText(const QString& text, qsizetype maxUnits) {
  const qsizetype cut = clipPoint(text, maxUnits);
  return cut == text.size() ? text : text.left(cut);
}

QString clippedUtf8(std::string_view utf8, qsizetype maxUnits) {
  if (maxUnits <= 0) return {};
  // One UTF-16 unit takes at most three bytes: these hold the prefix and the code point after it,
  // whatever a cut through a sequence at their end decodes to.
  const std::size_t enough = std::size_t(maxUnits + 4) * 3;
  const QString head = QString::fromUtf8(utf8.data(), qsizetype(std::min(utf8.size(), enough)));
  return clippedText(head, maxUnits);
}

bool isGraphemeStart(QStringView text, qsizetype index) {
  if (index <= 0 || index >= text.size()) return true;
  if (codePointStart(text, index) != index) return false;
  const qsizetype from = codePointStart(text, std::max<qsizetype>(0, index - kBoundaryContext));
  const QStringView window = text.mid(from, std::min(text.size(), index + 2) - from);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
  finder.setPosition(index - from);
  return finder.isAtBoundary();
}

qsizetype lineLimitPoint(QStringView text, qsizetype end, qsizetype maxLines) {
  qsizetype breaks = 0;
  for (qsizetype i = 0; i < end; ++i) {
    const char16_t c = text.at(i).unicode();
    const bool lineBreak = c == u'\n' || c == u'\v' || c == u'\f' || c == 0x2028 || c == 0x2029 || c == 0xFDD0 ||
                           c == 0xFDD1 || (c == u'\r' && (i + 1 >= end || text.at(i + 1) != u'\n'));
    if (!lineBreak || ++breaks < maxLines) continue;
    // A carriage return and line feed end the line together.
    return c == u'\n' && i > 0 && text.at(i - 1) == u'\r' ? i - 1 : i;
  }
  return end;
}

QString clippedParagraphs(const QString& text, qsizetype maxUnits, qsizetype maxLines) {
  const qsizetype cut = lineLimitPoint(text, clipPoint(text, maxUnits), maxLines);
  return cut == text.size() ? text : text.left(cut);
}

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
  if (start > 0) out += kEllipsis;
  out += QStringView(line).mid(from, to - from);
  if (start + maxChars < total) out += kEllipsis;
  return out;
}

bool isTestServerUrl(const QUrl& url) {
  const QString host = url.host(QUrl::FullyDecoded).toLower();
  if (host.isEmpty()) return false;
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

QString bidiIsolate(const QString& text) { return QStringLiteral("\u2066") + text + QStringLiteral("\u2069"); }

}  // namespace pellumo::desktop
