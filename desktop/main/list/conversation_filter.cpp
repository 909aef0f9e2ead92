/*
 * Searches the titles and previews of a row list for typed text and keeps enough between
 * keystrokes to avoid repeating work. The rows must be set first, and changing them discards the
 * earlier answers, which are stored as row indexes. A query is trimmed and folded, then answered
 * from a stack of steps, each searching only the rows of the step below it. Folded texts are
 * stored only when row ids are distinct; otherwise they are made anew for each search.
 */
#include "desktop/main/list/conversation_filter.h"

#include <QStringMatcher>

#include <algorithm>

namespace pellumo::desktop {

// A first scan looks for the earliest character that folding changes. Only if there is one does a
// second pass copy the part before it and fold the rest.
QString ConversationFilter::folded(const QString& text) {
  const qsizetype n = text.size();
  const auto* in = reinterpret_cast<const char16_t*>(text.constData());
  const auto codePointAt = [in, n](qsizetype i) -> char32_t {
    const char16_t c = in[i];
    // A surrogate without its partner is returned as it is and takes one unit.
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(in[i + 1])) return QChar::surrogateToUcs4(c, in[i + 1]);
    return c;
  };
  // Most texts are folded already, and shared as they are.
  qsizetype i = 0;
  while (i < n) {
    const char16_t c = in[i];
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
  QString out(n, Qt::Uninitialized);
  auto* o = reinterpret_cast<char16_t*>(out.data());
  std::copy(in, in + i, o);
  // Reading and writing positions are separate, as a folded character may take a different number
  // of units.
  qsizetype w = i;
  while (i < n) {
    const char16_t c = in[i];
    if (c < 0x80) {
      o[w++] = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
      ++i;
      continue;
    }
    const char32_t cp = codePointAt(i);
    i += QChar::requiresSurrogates(cp) ? 2 : 1;
    const char32_t fold = QChar::toCaseFolded(cp);
    const qsizetype units = QChar::requiresSurrogates(fold) ? 2 : 1;
    // Keeps room for every unit still to be read, which is why the ASCII branch writes without a
    // check. Resizing may move the buffer, so the pointer is fetched again.
    if (w + units + (n - i) > out.size()) {  // the folding would outgrow the text: never so far
      out.resize(w + units + (n - i));
      o = reinterpret_cast<char16_t*>(out.data());
    }
    if (units == 2) {
      o[w++] = QChar::highSurrogate(fold);
      o[w++] = QChar::lowSurrogate(fold);
    } else {
      o[w++] = char16_t(fold);
    }
  }
  out.truncate(w);
  return out;
}

// Different units can share a bit: 'a' (97) and '!' (33) both set bit 33. A missing bit proves
// absence, but a set one proves nothing.
quint64 ConversationFilter::unitsOf(const QString& text) {
  quint64 units = 0;
  for (const QChar c : text) units |= quint64(1) << (c.unicode() & 63);
  return units;
}

ConversationFilter::Texts ConversationFilter::textsOf(const ConversationItem& row) {
  Texts texts{folded(row.title), folded(row.preview), 0};
  texts.units = unitsOf(texts.title) | unitsOf(texts.preview);
  return texts;
}

void ConversationFilter::setRows(const RowList& rows) {
  QList<const RowEdits*> edits;
  // Compares with the rows held so far, so rows_ must not be replaced before this.
  if (!rows.editsSince(rows_, &edits)) {
    texts_ = ChunkedList<Texts>();
    textsById_.clear();
    textsMade_ = false;
  } else if (edits.isEmpty()) {
    return;
  } else if (textsMade_) {
    for (const RowEdits* step : edits) {
      // Goes backwards so that a removal does not shift the positions still to come: of 2 and 5, 5
      // goes first and 2 stays valid. Removals precede insertions, or a row replaced under the
      // same id would lose its new texts from textsById_.
      for (auto gone = step->removed.crbegin(); gone != step->removed.crend(); ++gone) {
        texts_.removeAt(gone->first);
        textsById_.remove(gone->second.id);
      }
      for (const auto& [at, row] : step->inserted) {
        const Texts texts = textsOf(row);
        texts_.insert(at, texts);
        textsById_.insert(row.id, texts);
      }
    }
  }
  rows_ = rows;
  steps_.clear();
}

void ConversationFilter::prepare() {
  // The hash holds one entry per id, so rows with repeated ids never get stored texts.
  if (textsMade_ || !rows_.hasDistinctIds()) return;
  QList<Texts> texts;
  texts.reserve(rows_.size());
  textsById_.reserve(rows_.size());
  for (const ConversationItem& row : rows_) {
    texts.append(textsOf(row));
    textsById_.insert(row.id, texts.last());
  }
  texts_ = ChunkedList<Texts>(texts);
  textsMade_ = true;
}

// After "a", "an" and "ann", the query "and" drops "ann" and searches only the rows that matched
// "an". The returned reference is valid only until steps_ changes.
ConversationFilter::Step& ConversationFilter::stepFor(const QString& foldedQuery) {
  // Earlier answers stay while the query contains theirs: what matches it matches them too.
  while (!steps_.isEmpty() && !foldedQuery.contains(steps_.last().query)) steps_.removeLast();
  if (!steps_.isEmpty() && steps_.last().query == foldedQuery) return steps_.last();
  prepare();
  Step step;
  step.query = foldedQuery;
  const QStringMatcher matcher(foldedQuery);
  // A row without every unit of the query in its texts cannot hold it: most rows are told so by
  // one comparison.
  const quint64 needed = unitsOf(foldedQuery);
  const auto hit = [&matcher, needed](const Texts& texts) {
    if ((texts.units & needed) != needed) return false;
    return matcher.indexIn(texts.title) >= 0 || matcher.indexIn(texts.preview) >= 0;
  };
  const bool narrowing = !steps_.isEmpty();
  // The four branches differ in whether texts are stored or folded on the spot, and whether all
  // rows or the last step's are searched. Each goes upwards, so the indexes stay ascending.
  if (textsMade_ && !narrowing) {
    qsizetype i = 0;
    for (const Texts& texts : texts_) {
      if (hit(texts)) step.rows.append(i);
      ++i;
    }
  } else if (textsMade_) {
    for (const qsizetype i : std::as_const(steps_.last().rows))
      if (hit(texts_.at(i))) step.rows.append(i);
  } else if (!narrowing) {
    qsizetype i = 0;
    for (const ConversationItem& row : rows_) {
      if (hit(textsOf(row))) step.rows.append(i);
      ++i;
    }
  } else {
    for (const qsizetype i : std::as_const(steps_.last().rows))
      if (hit(textsOf(rows_.at(i)))) step.rows.append(i);
  }
  steps_.append(step);
  return steps_.last();
}

RowList ConversationFilter::matches(const QString& query) {
  const QString q = query.trimmed();
  if (q.isEmpty()) return rows_;
  Step& step = stepFor(folded(q));
  // Built on first request, as matchesId needs only the step's ids.
  if (!step.matchesMade) {
    // The list's very rows: a keystroke copies none of them.
    std::vector<RowList::Shared> matched;
    matched.reserve(size_t(step.rows.size()));
    for (const qsizetype i : std::as_const(step.rows)) matched.push_back(rows_.sharedAt(i));
    step.matches = RowList::taking(std::move(matched), rows_.hasDistinctIds());
    step.matchesMade = true;
  }
  return step.matches;
}

// An empty query matches even an id that isn't in the list. With stored texts only the one row is
// tested, and no step is added.
bool ConversationFilter::matchesId(const QString& id, const QString& query) {
  const QString q = query.trimmed();
  if (q.isEmpty()) return true;
  prepare();
  if (textsMade_) {
    const auto texts = textsById_.constFind(id);
    if (texts == textsById_.constEnd()) return false;
    const QString foldedQuery = folded(q);
    return texts->title.contains(foldedQuery) || texts->preview.contains(foldedQuery);
  }
  Step& step = stepFor(folded(q));
  // Without stored texts the ids are gathered once per step. An id shared by several rows matches
  // if any of them does.
  if (!step.idsMade) {
    for (const qsizetype i : std::as_const(step.rows)) step.ids.insert(rows_.at(i).id);
    step.idsMade = true;
  }
  return step.ids.contains(id);
}

}  // namespace pellumo::desktop
