// The conversation list's path for several conversations changing at once, as a sync pass with a
// few new messages brings them: the rows that keep their order stay, the others are taken out and
// put back where they now belong.
#include <QHash>
#include <QVarLengthArray>

#include <algorithm>

#include "desktop/main/archive_row_ids.h"
#include "desktop/main/list/conversation_list.h"
#include "desktop/main/row_changes.h"

namespace pellumo::desktop {

namespace {

// Most rows out of their order that are moved one by one; beyond that a full update is cheaper.
constexpr int kMaxScattered = 64;

struct Placed {
  int row = 0;  // where it goes
  const ConversationItem* item = nullptr;
  QListWidgetItem* kept = nullptr;  // the row of a moved conversation, null for a new one
};

}  // namespace

bool ConversationList::applyScatteredChange(const QList<ConversationItem>& before) {
  if (rowsHaveRepeats_ || rowsFlat_ != flat_ || rowsCompact_ != compact_ || count() != rowIds_.size()) return false;
  if (!flat_ && archiveView_) return false;
  const QList<ConversationItem>& after = items_;
  const auto shownRow = [this](const ConversationItem& item) { return flat_ || !item.archived; };
  // How many shown rows ahead the id comes, looking a few rows far; -1 when not that close.
  const auto aheadIn = [&shownRow](const QList<ConversationItem>& list, qsizetype from, qsizetype end, const QString& id) {
    qsizetype seen = 0;
    for (qsizetype k = from; k < end && seen < kMaxScattered; ++k) {
      if (!shownRow(list.at(k))) continue;
      if (list.at(k).id == id) return seen;
      ++seen;
    }
    return qsizetype(-1);
  };
  // The archive row stays only while archived conversations remain.
  const bool hadHeader = !rowIds_.isEmpty() && rowIds_.first() == kArchiveRowId;
  const bool hasHeader = !flat_ && std::any_of(after.begin(), after.end(), [](const auto& item) { return item.archived; });
  if (hadHeader != hasHeader) return false;

  const auto [head, tail] = sharedEnds(before, after);
  int firstRow = hadHeader ? 1 : 0;
  for (qsizetype i = 0; i < head; ++i)
    if (shownRow(before.at(i))) ++firstRow;

  // Shown rows of both middles walked together: a row of the same id in both keeps its place;
  // one that does not match waits for its partner, and what never meets one came or went.
  QHash<QString, int> waitingOld;  // id -> old row
  QHash<QString, Placed> waitingNew;
  QVarLengthArray<int, 16> taken;  // old rows taken out
  QList<Placed> placed;
  QVarLengthArray<Placed, 16> changed;  // rows that stay but show something new
  qsizetype i = head;
  qsizetype j = head;
  const qsizetype endBefore = before.size() - tail;
  const qsizetype endAfter = after.size() - tail;
  int oldAt = firstRow;
  int newAt = firstRow;
  while (true) {
    while (i < endBefore && !shownRow(before.at(i))) ++i;
    while (j < endAfter && !shownRow(after.at(j))) ++j;
    const bool moreOld = i < endBefore;
    const bool moreNew = j < endAfter;
    if (!moreOld && !moreNew) break;
    if (moreOld && (oldAt >= rowIds_.size() || rowIds_.at(oldAt) != before.at(i).id)) return false;  // out of step
    if (moreOld && moreNew && before.at(i).id == after.at(j).id) {
      if (!(before.at(i) == after.at(j))) changed.append(Placed{newAt, &after.at(j), nullptr});
      ++i, ++j, ++oldAt, ++newAt;
      continue;
    }
    if (moreNew) {
      const auto met = waitingOld.constFind(after.at(j).id);
      if (met != waitingOld.constEnd()) {
        taken.append(*met);
        placed.append(Placed{newAt, &after.at(j), item(*met)});
        waitingOld.erase(met);
        ++j, ++newAt;
        continue;
      }
    }
    if (moreOld) {
      const auto met = waitingNew.constFind(before.at(i).id);
      if (met != waitingNew.constEnd()) {
        taken.append(oldAt);
        placed.append(Placed{met->row, met->item, item(oldAt)});
        waitingNew.erase(met);
        ++i, ++oldAt;
        continue;
      }
    }
    const qsizetype oldSoon = moreOld && moreNew ? aheadIn(after, j + 1, endAfter, before.at(i).id) : -1;
    const qsizetype newSoon = moreOld && moreNew ? aheadIn(before, i + 1, endBefore, after.at(j).id) : -1;
    const auto [waitOld, waitNew] = waitingSides(moreOld, moreNew, oldSoon, newSoon);
    if (waitNew) {
      if (waitingNew.contains(after.at(j).id)) return false;
      waitingNew.insert(after.at(j).id, Placed{newAt, &after.at(j), nullptr});
      ++j, ++newAt;
    }
    if (waitOld) {
      if (waitingOld.contains(before.at(i).id)) return false;
      waitingOld.insert(before.at(i).id, oldAt);
      ++i, ++oldAt;
    }
    if (waitingOld.size() + waitingNew.size() + placed.size() > kMaxScattered) return false;
  }
  for (const Placed& added : std::as_const(waitingNew)) {
    if (shown_.contains(added.item->id)) return false;  // a repeated id keeps its first row only
    placed.append(added);
  }
  for (const int gone : std::as_const(waitingOld)) taken.append(gone);

  const QString selected = selectedId();
  const bool wasBlocked = blockSignals(true);
  std::sort(taken.begin(), taken.end(), std::greater<>());
  for (const int r : taken) {
    QListWidgetItem* row = takeItem(r);
    built_.remove(row);  // taking a row destroys its widget
    const QString id = rowIds_.takeAt(r);
    const bool moved = std::any_of(placed.cbegin(), placed.cend(), [row](const Placed& p) { return p.kept == row; });
    if (moved) continue;
    shown_.remove(id);
    delete row;
  }
  std::sort(placed.begin(), placed.end(), [](const Placed& x, const Placed& y) { return x.row < y.row; });
  for (const Placed& p : std::as_const(placed)) {
    QListWidgetItem* row = p.kept;
    if (row == nullptr) {
      shown_.insert(p.item->id, *p.item);
      row = newRowFor(*p.item);
    }
    insertItem(p.row, row);
    rowIds_.insert(p.row, p.item->id);
  }
  for (const Placed& p : std::as_const(placed)) {
    const auto shown = shown_.constFind(p.item->id);
    if (p.kept != nullptr && (shown == shown_.constEnd() || !(*shown == *p.item))) applyRow(item(p.row), *p.item);
  }
  for (const Placed& p : changed) applyRow(item(p.row), *p.item);
  refreshArchiveRow();
  if (selectedId() != selected) selectConversation(selected);
  blockSignals(wasBlocked);
  return true;
}

}  // namespace pellumo::desktop
