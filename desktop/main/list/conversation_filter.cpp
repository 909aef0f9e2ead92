#include "desktop/main/list/conversation_filter.h"

#include <QStringMatcher>

namespace pellumo::desktop {

QString ConversationFilter::folded(const QString& text) {
  const qsizetype n = text.size();
  const QChar* in = text.constData();
  const auto codePointAt = [in, n](qsizetype i) -> char32_t {
    const char16_t c = in[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(in[i + 1].unicode()))
      return QChar::surrogateToUcs4(c, in[i + 1].unicode());
    return c;
  };
  qsizetype i = 0;
  while (i < n) {
    const char16_t c = in[i].unicode();
    if (c < 0x80) {
      if (c >= u'A' && c <= u'Z') break;
      ++i;
      continue;
    }
    const char32_t cp = codePointAt(i);
    if (QChar::toCaseFolded(cp) != cp) break;
    i += QChar::requiresSurrogates(cp) ? 2 : 1;
  }
  if (i == n) return text;
  QString out;
  out.reserve(n);
  out.append(in, i);
  while (i < n) {
    const char16_t c = in[i].unicode();
    if (c < 0x80) {
      out.append(QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c));
      ++i;
      continue;
    }
    const char32_t cp = codePointAt(i);
    i += QChar::requiresSurrogates(cp) ? 2 : 1;
    const char32_t fold = QChar::toCaseFolded(cp);
    if (QChar::requiresSurrogates(fold)) {
      out.append(QChar(QChar::highSurrogate(fold)));
      out.append(QChar(QChar::lowSurrogate(fold)));
    } else {
      out.append(QChar(char16_t(fold)));
    }
  }
  return out;
}

void ConversationFilter::setRows(const RowList& rows) {
  QList<const RowEdits*> edits;
  if (!rows.editsSince(rows_, &edits)) {
    texts_.clear();
    textsMade_ = false;
  } else if (edits.isEmpty()) {
    return;
  } else if (textsMade_) {
    for (const RowEdits* step : edits) {
      for (const auto& [at, row] : step->removed) texts_.remove(row.id);
      for (const auto& [at, row] : step->inserted) texts_.insert(row.id, Texts{folded(row.title), folded(row.preview)});
    }
  }
  rows_ = rows;
  steps_.clear();
}

void ConversationFilter::makeTexts() {
  if (textsMade_ || !rows_.hasDistinctIds()) return;
  texts_.reserve(rows_.size());
  for (const ConversationItem& row : rows_) texts_.insert(row.id, Texts{folded(row.title), folded(row.preview)});
  textsMade_ = true;
}

ConversationFilter::Step& ConversationFilter::stepFor(const QString& foldedQuery) {
  // Earlier answers stay while the query contains theirs: what matches it matches them too.
  while (!steps_.isEmpty() && !foldedQuery.contains(steps_.last().query)) steps_.removeLast();
  if (!steps_.isEmpty() && steps_.last().query == foldedQuery) return steps_.last();
  makeTexts();
  const RowList from = steps_.isEmpty() ? rows_ : steps_.last().matches;
  QList<ConversationItem> matched;
  if (textsMade_) {
    const QStringMatcher matcher(foldedQuery);
    for (const ConversationItem& row : from) {
      const auto texts = texts_.constFind(row.id);
      if (texts != texts_.constEnd() && (matcher.indexIn(texts->title) >= 0 || matcher.indexIn(texts->preview) >= 0))
        matched.append(row);
    }
  } else {
    for (const ConversationItem& row : from)
      if (folded(row.title).contains(foldedQuery) || folded(row.preview).contains(foldedQuery)) matched.append(row);
  }
  Step step;
  step.query = foldedQuery;
  step.matches = rows_.hasDistinctIds() ? RowList::distinct(matched) : RowList(matched);
  steps_.append(step);
  return steps_.last();
}

RowList ConversationFilter::matches(const QString& query) {
  const QString q = query.trimmed();
  if (q.isEmpty()) return rows_;
  return stepFor(folded(q)).matches;
}

bool ConversationFilter::matchesId(const QString& id, const QString& query) {
  const QString q = query.trimmed();
  if (q.isEmpty()) return true;
  makeTexts();
  if (textsMade_) {
    const auto texts = texts_.constFind(id);
    const QString foldedQuery = folded(q);
    return texts != texts_.constEnd() && (texts->title.contains(foldedQuery) || texts->preview.contains(foldedQuery));
  }
  Step& step = stepFor(folded(q));
  if (!step.idsMade) {
    for (const ConversationItem& row : step.matches) step.ids.insert(row.id);
    step.idsMade = true;
  }
  return step.ids.contains(id);
}

}  // namespace pellumo::desktop
