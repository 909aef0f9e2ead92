#include "desktop/host/text_bounds.h"

#include <QFontMetrics>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace pellumo::desktop {

namespace {

// How far back a boundary check looks: every real grapheme is far shorter.
constexpr qsizetype kBoundaryContext = 64;

constexpr QChar kCutMark(0x2026);

bool breaksLine(QChar c) {
  const char16_t u = c.unicode();
  return u == u'\n' || u == u'\r' || u == u'\v' || u == u'\f' || u == 0x2028 || u == 0x2029;
}

}  // namespace

qsizetype codePointStart(QStringView text, qsizetype index) {
  if (index > 0 && index < text.size() && text.at(index).isLowSurrogate() && text.at(index - 1).isHighSurrogate())
    return index - 1;
  return index;
}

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

QString previewLine(const QString& text, qsizetype maxUnits) {
  const qsizetype cut = clipPoint(text, maxUnits);
  QString line;
  line.reserve(cut + 1);
  for (qsizetype i = 0; i < cut; ++i) {
    const QChar c = text.at(i);
    if (!breaksLine(c)) {
      line += c;
      continue;
    }
    line += u' ';
    // A carriage return and line feed are one break.
    if (c == u'\r' && i + 1 < cut && text.at(i + 1) == u'\n') ++i;
  }
  if (cut < text.size()) line += kCutMark;
  return line;
}

QString previewParagraphs(const QString& text, qsizetype maxUnits, qsizetype maxLines) {
  const qsizetype cut = lineLimitPoint(text, clipPoint(text, maxUnits), maxLines);
  if (cut == text.size()) return text;
  return text.left(cut) + kCutMark;
}

QString elidedPreview(const QFontMetrics& metrics, const QString& text, int width, Qt::TextElideMode mode,
                      qsizetype maxUnits) {
  return fittedLine(metrics, previewLine(text, maxUnits), width, mode);
}

QString fittedLine(const QFontMetrics& metrics, const QString& line, int width, Qt::TextElideMode mode, qsizetype keptWhole) {
  width = std::max(0, width);
  if (metrics.horizontalAdvance(line) <= width) return line;
  const QString elided = metrics.elidedText(line, mode, width);
  if (keptWhole <= 0 || mode != Qt::ElideRight) return elided;
  const QString lead = line.left(keptWhole);
  // Cut after the lead: what follows it already gives way.
  if (elided.size() > lead.size() && elided.startsWith(lead)) return elided;
  if (metrics.horizontalAdvance(lead + kCutMark) <= width) return lead + kCutMark;
  if (metrics.horizontalAdvance(lead) <= width) return lead;
  return elided;
}

}  // namespace pellumo::desktop
