#include "desktop/main/row_changes.h"

#include <QHash>
#include <QString>

namespace pellumo::desktop {

// Rows of the same id are paired as both lists are walked; a row of `after` that does not match
// waits (it moved up or is new), as does a row of `before` once `after` is done (it went). A row
// that moved down makes the rows it passed wait until it is met.
bool pairChangedRows(const QList<ConversationItem>& before, const QList<ConversationItem>& after,
                     QList<RowChange>& changes, qsizetype limit) {
  changes.clear();
  const auto [head, tail] = sharedEnds(before, after);
  const qsizetype endBefore = before.size() - tail;
  const qsizetype endAfter = after.size() - tail;
  QHash<QString, const ConversationItem*> waitingBefore;
  QHash<QString, const ConversationItem*> waitingAfter;
  const auto pair = [&changes](const ConversationItem& was, const ConversationItem& now) {
    if (!(was == now)) changes.append(RowChange{&was, &now});
  };
  qsizetype i = head;
  qsizetype j = head;
  while (i < endBefore || j < endAfter) {
    if (i < endBefore && j < endAfter && before.at(i).id == after.at(j).id) {
      pair(before.at(i++), after.at(j++));
      continue;
    }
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
    QHash<QString, const ConversationItem*>& waiting = j < endAfter ? waitingAfter : waitingBefore;
    const ConversationItem& row = j < endAfter ? after.at(j++) : before.at(i++);
    if (waiting.contains(row.id)) return false;
    waiting.insert(row.id, &row);
    if (waitingBefore.size() + waitingAfter.size() > limit) return false;
  }
  for (const ConversationItem* gone : std::as_const(waitingBefore)) changes.append(RowChange{gone, nullptr});
  for (const ConversationItem* added : std::as_const(waitingAfter)) changes.append(RowChange{nullptr, added});
  return true;
}

}  // namespace pellumo::desktop
