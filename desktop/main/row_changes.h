// What changed between two lists of conversation rows, found without looking at every row twice:
// the lists share their ends, and the rows in between are paired by id as they come.
#pragma once

#include <QList>

#include <utility>

#include "desktop/main/conversation_item.h"
#include "desktop/main/row_list.h"

namespace pellumo::desktop {

// A row of one conversation before and after; null where it came or went.
struct RowChange {
  const ConversationItem* before = nullptr;
  const ConversationItem* after = nullptr;
};

// How many entries two lists share at their start and, after that, at their end.
template <typename List>
[[nodiscard]] std::pair<qsizetype, qsizetype> sharedEnds(const List& before, const List& after) {
  const qsizetype n = before.size();
  const qsizetype m = after.size();
  qsizetype head = 0;
  while (head < n && head < m && before.at(head) == after.at(head)) ++head;
  qsizetype tail = 0;
  while (tail < n - head && tail < m - head && before.at(n - 1 - tail) == after.at(m - 1 - tail)) ++tail;
  return {head, tail};
}

// Which of an unmatched pair of rows waits for its partner further on, from how far ahead each one's
// partner comes (-1 when not close): the one whose partner is not close ahead (a row that came or
// moved up, one that went or moved down); both when neither partner is near.
struct WaitingSides {
  bool before = false;
  bool after = false;
};
[[nodiscard]] WaitingSides waitingSides(bool moreBefore, bool moreAfter, qsizetype beforeSoon, qsizetype afterSoon);

// The rows that differ between the lists, paired by id, in no particular order. False when more than
// `limit` rows are out of place or an id repeats among them: then the caller looks at every row.
[[nodiscard]] bool pairChangedRows(const QList<ConversationItem>& before, const QList<ConversationItem>& after,
                                   QList<RowChange>& changes, qsizetype limit = 256);
[[nodiscard]] bool pairChangedRows(const RowList& before, const RowList& after, QList<RowChange>& changes,
                                   qsizetype limit = 256);

// The rows one edit step changed, paired by id: a row taken out and put back in is one change, and
// one that comes back as it was is none.
void pairEditedRows(const RowEdits& step, QList<RowChange>& changes);

}  // namespace pellumo::desktop
