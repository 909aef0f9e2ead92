/*
 * Finds the rows that differ between two row lists, either by walking both lists or from a
 * recorded edit step. The walk skips the equal ends, pairs rows by id and parks unmatched ones in
 * two maps until their partner turns up; whatever stays parked came or went. The reported changes
 * point into the inputs, which must stay alive and unmodified while the changes are used.
 */
#include "desktop/main/row_changes.h"

#include <QHash>
#include <QString>

namespace pellumo::desktop {

// For [A, B, C] becoming [B, C, A], A comes 1 row past the next one and B 0, so only A waits; B
// and C then pair in place. At least one side waits whenever rows are left, which keeps the
// caller's loop moving.
WaitingSides waitingSides(bool moreBefore, bool moreAfter, qsizetype beforeSoon, qsizetype afterSoon) {
  const bool beforeFirst = afterSoon >= 0 && (beforeSoon < 0 || afterSoon <= beforeSoon);
  return WaitingSides{moreBefore && (!moreAfter || beforeFirst || beforeSoon < 0),
                      moreAfter && (!moreBefore || !beforeFirst)};
}

namespace {

// Rows of the same id are paired as both lists are walked; a row that does not match waits for its
// partner (it moved), and a row that never meets one came or went.
template <typename List>
bool pairRows(const List& before, const List& after, QList<RowChange>& changes, qsizetype limit) {
  changes.clear();
  const auto [head, tail] = sharedEnds(before, after);
  const qsizetype endBefore = before.size() - tail;
  const qsizetype endAfter = after.size() - tail;
  QHash<QString, const ConversationItem*> waitingBefore;
  QHash<QString, const ConversationItem*> waitingAfter;
  const auto pair = [&changes](const ConversationItem& was, const ConversationItem& now) {
    if (!(was == now)) changes.append(RowChange{&was, &now});
  };
  // How many rows ahead the id comes, looking a few rows far; -1 when not that close.
  const auto aheadIn = [](const List& list, qsizetype from, qsizetype end, const QString& id) {
    // Bounds the cost of each step. A partner further away is still found through the waiting
    // maps; the look ahead only decides which row waits.
    constexpr qsizetype kLook = 32;
    for (qsizetype k = from; k < end && k < from + kLook; ++k) {
      if (list.at(k).id == id) return k - from;
    }
    return qsizetype(-1);
  };
  qsizetype i = head;
  qsizetype j = head;
  while (i < endBefore || j < endAfter) {
    if (i < endBefore && j < endAfter && before.at(i).id == after.at(j).id) {
      pair(before.at(i++), after.at(j++));
      continue;
    }
    // Parked partners are tried before anything new is parked, and a met one leaves its map, so
    // the maps end up holding only rows without a partner.
    if (j < endAfter) {
      const auto met = waitingBefore.constFind(after.at(j).id);
      if (met != waitingBefore.constEnd()) {
        pair(**met, after.at(j++));
        waitingBefore.erase(met);
        continue;
      }
    }
    if (i < endBefore) {
      const auto met = waitingAfter.constFind(before.at(i).id);
      if (met != waitingAfter.constEnd()) {
        pair(before.at(i++), **met);
        waitingAfter.erase(met);
        continue;
      }
    }
    const bool moreBefore = i < endBefore;
    const bool moreAfter = j < endAfter;
    const qsizetype beforeSoon = moreBefore && moreAfter ? aheadIn(after, j + 1, endAfter, before.at(i).id) : -1;
    const qsizetype afterSoon = moreBefore && moreAfter ? aheadIn(before, i + 1, endBefore, after.at(j).id) : -1;
    const auto [waitBefore, waitAfter] = waitingSides(moreBefore, moreAfter, beforeSoon, afterSoon);
    if (waitAfter) {
      const ConversationItem& row = after.at(j++);
      // A second waiting row with the same id cannot be paired unambiguously. On false, `changes`
      // may be partly filled and must not be used.
      if (waitingAfter.contains(row.id)) return false;
      waitingAfter.insert(row.id, &row);
    }
    if (waitBefore) {
      const ConversationItem& row = before.at(i++);
      if (waitingBefore.contains(row.id)) return false;
      waitingBefore.insert(row.id, &row);
    }
    // Counts the rows waiting on both sides together, not the changes: 300 rows edited in place
    // pass a limit of 256, while 200 and 57 waiting rows do not.
    if (waitingBefore.size() + waitingAfter.size() > limit) return false;
  }
  for (const ConversationItem* gone : std::as_const(waitingBefore)) changes.append(RowChange{gone, nullptr});
  for (const ConversationItem* added : std::as_const(waitingAfter)) changes.append(RowChange{nullptr, added});
  return true;
}

}  // namespace

bool pairChangedRows(const QList<ConversationItem>& before, const QList<ConversationItem>& after,
                     QList<RowChange>& changes, qsizetype limit) {
  return pairRows(before, after, changes, limit);
}

bool pairChangedRows(const RowList& before, const RowList& after, QList<RowChange>& changes, qsizetype limit) {
  return pairRows(before, after, changes, limit);
}

// Taking out A and B and inserting an altered A and a new C gives three changes: A to its new
// form, C added, B gone.
void pairEditedRows(const RowEdits& step, QList<RowChange>& changes) {
  changes.clear();
  QHash<QString, const ConversationItem*> gone;
  gone.reserve(step.removed.size());
  for (const auto& [at, row] : step.removed) gone.insert(row.id, &row);
  for (const auto& [at, row] : step.inserted) {
    const auto was = gone.constFind(row.id);
    if (was == gone.constEnd()) {
      changes.append(RowChange{nullptr, &row});
      continue;
    }
    if (!(**was == row)) changes.append(RowChange{*was, &row});
    // Erased even when the row is unchanged, or the last loop would report it as gone.
    gone.erase(was);
  }
  for (const ConversationItem* row : std::as_const(gone)) changes.append(RowChange{row, nullptr});
}

}  // namespace pellumo::desktop
