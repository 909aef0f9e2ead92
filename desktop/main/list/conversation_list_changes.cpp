// The conversation list's paths for several conversations changing at once, as a sync pass with a
// few new messages brings them: rows follow the edits that made the new items from the shown ones,
// or, without those, the rows that keep their order stay and the others are taken out and put back
// where they now belong.
#include <QHash>
#include <QScrollBar>
#include <QVarLengthArray>

#include <algorithm>
#include <memory>

#include "desktop/main/archive_row_ids.h"
#include "desktop/main/list/conversation_list.h"
#include "desktop/main/row_changes.h"

namespace pellumo::desktop {

namespace {

// Most rows out of their order that are moved one by one; beyond that a full update is cheaper.
constexpr int kMaxScattered = 64;

struct Placed {
  int row = 0;  // where it goes
  const RowList::Shared* item = nullptr;  // into the new rows
  QListWidgetItem* kept = nullptr;  // the row of a moved conversation, null for a new one
};

quint64 archivedUnread(const ConversationItem& item) { return item.archived && item.unread != 0 && !item.muted ? 1 : 0; }

}  // namespace

// Each step takes out the rows of its removed items and puts in those of its inserted items, the
// row of a conversation that moved put back where it lands. With distinct ids and, outside the flat
// list, the archived items after the others, a row's place follows from its item's index; the
// archive row and view must stay as they are. The cost is that of the rows the edits name. While
// rows are still to come, only the made ones are touched.
bool ConversationList::followEdits(const QList<const RowEdits*>& steps) {
  if (rowsHaveRepeats_ || rowsFlat_ != flat_ || rowsCompact_ != compact_ || !items_.hasDistinctIds()) return false;
  if (!flat_ && !archivedLast_) return false;
  const bool header = hasHeaderRow();
  const auto shownRow = [this](const ConversationItem& item) { return flat_ || item.archived == archiveView_; };
  // The row of item i while `main` items are not archived.
  const auto rowOf = [this, header](qsizetype i, int main) {
    if (flat_) return int(i);
    if (archiveView_) return 1 + int(i) - main;
    return (header ? 1 : 0) + int(i);
  };

  // The counts before each step and after the last.
  struct Counts {
    int main = 0;
    int archived = 0;
    quint64 unread = 0;
  };
  QVarLengthArray<Counts, 9> counts;
  Counts now{mainCount_, archivedCount_, archivedUnread_};
  // Made rows taken out and put in, walked as the edit below walks them.
  int made = count();
  int taken = 0;
  int put = 0;
  for (const RowEdits* step : steps) {
    counts.append(now);
    for (auto gone = step->removed.crbegin(); gone != step->removed.crend(); ++gone) {
      const ConversationItem& item = gone->second;
      (item.archived ? now.archived : now.main) -= 1;
      now.unread -= archivedUnread(item);
      if (shownRow(item) && (!slicing_ || rowOf(gone->first, counts.last().main) < made)) ++taken, --made;
    }
    for (const auto& [at, item] : step->inserted) {
      (item.archived ? now.archived : now.main) += 1;
      now.unread += archivedUnread(item);
    }
    for (const auto& [at, item] : step->inserted) {
      if (!flat_ && item.archived != (at >= now.main)) return false;
      if (shownRow(item) && (!slicing_ || rowOf(at, now.main) < made)) ++put, ++made;
    }
    if (!flat_ && (archiveView_ ? now.archived == 0 : (now.archived > 0) != header)) return false;
  }
  counts.append(now);

  // While rows are still to come, the made ones keep their count (keepMadeCount).
  if (slicing_ && (put > taken || rowsFollowItems())) put = taken;
  const int madeBefore = count();
  const QString selected = wantedSelection();
  int selectedRow = selectedId().isEmpty() ? -1 : currentRow();
  const int scroll = verticalScrollBar()->value();
  bool inStep = true;
  const bool wasBlocked = blockSignals(true);
  {
    BalancedEdit edit(*this, taken == put);
    for (qsizetype s = 0; s < steps.size() && inStep; ++s) {
      const RowEdits& step = *steps.at(s);
      QHash<QString, QListWidgetItem*> moving;
      for (auto gone = step.removed.crbegin(); gone != step.removed.crend(); ++gone) {
        if (!shownRow(gone->second)) continue;
        const int r = rowOf(gone->first, counts[s].main);
        if (stillToCome(r)) continue;
        if (rowId(r) != gone->second.id) {  // rows out of step: made anew below
          inStep = false;
          break;
        }
        moving.insert(gone->second.id, takeRow(r));
        if (selectedRow > r) --selectedRow;
        else if (selectedRow == r) selectedRow = -1;
      }
      for (auto at = step.inserted.cbegin(); inStep && at != step.inserted.cend(); ++at) {
        if (!shownRow(at->second)) continue;
        const int r = rowOf(at->first, counts[s + 1].main);
        if (stillToCome(r)) {
          if (at->second.id == selected) selectedRow = -1;  // selected once its row is made
          continue;  // a row taken out for it goes below
        }
        QListWidgetItem* row = moving.take(at->second.id);
        // The last step's rows are the stored ones: shared, not copied.
        const bool last = s + 1 == steps.size() && at->first < items_.size() && items_.at(at->first) == at->second;
        const RowList::Shared next = last ? items_.sharedAt(at->first) : std::make_shared<const ConversationItem>(at->second);
        putRow(r, row != nullptr ? row : newRow(next));
        if (!(*shownAt(r) == at->second))
          applyRow(r, next);
        else if (last)
          holdRow(r, next);
        if (selectedRow >= r) ++selectedRow;
        if (at->second.id == selected) selectedRow = r;
      }
      qDeleteAll(moving);  // the rows of conversations that went
    }
    if (inStep) {
      mainCount_ = now.main;
      archivedCount_ = now.archived;
      archivedUnread_ = now.unread;
      keepMadeCount(madeBefore);
      if (selectedRow >= count()) selectedRow = -1;
    }
  }
  if (!inStep) {
    countItems();
    rebuild();
    reselect(selected);
    blockSignals(wasBlocked);
    return true;
  }
  if (taken != put) {
    // Rows taken out before others are put in shorten the list for a moment, which moves the
    // scroll position; the new length is laid out and the position set back.
    executeDelayedItemsLayout();
    verticalScrollBar()->setValue(scroll);
  }
  refreshArchiveRow();
  if (selectedId() != selected) {
    selectRow(selectedRow);
    if (selectedRow >= 0) pendingSelected_.clear();
    else if (slicing_ && !selected.isEmpty()) pendingSelected_ = selected;
  }
  blockSignals(wasBlocked);
  return true;
}

bool ConversationList::applyScatteredChange(const RowList& before) {
  if (rowsHaveRepeats_ || rowsFlat_ != flat_ || rowsCompact_ != compact_) return false;
  if (!flat_ && archiveView_) return false;
  const RowList& after = items_;
  const auto shownRow = [this](const ConversationItem& item) { return flat_ || !item.archived; };
  // How many shown rows ahead the id comes, looking a few rows far; -1 when not that close.
  const auto aheadIn = [&shownRow](const RowList& list, qsizetype from, qsizetype end, const QString& id) {
    qsizetype seen = 0;
    for (qsizetype k = from; k < end && seen < kMaxScattered; ++k) {
      if (!shownRow(list.at(k))) continue;
      if (list.at(k).id == id) return seen;
      ++seen;
    }
    return qsizetype(-1);
  };
  // The archive row stays only while archived conversations remain.
  const bool hadHeader = count() > 0 && rowId(0) == kArchiveRowId;
  const bool hasHeader = !flat_ && archivedCount_ > 0;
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
    if (moreOld && !stillToCome(oldAt) && (oldAt >= count() || rowId(oldAt) != before.at(i).id)) return false;  // out of step
    if (moreOld && moreNew && before.at(i).id == after.at(j).id) {
      if (!(before.at(i) == after.at(j))) changed.append(Placed{newAt, &after.sharedAt(j), nullptr});
      ++i, ++j, ++oldAt, ++newAt;
      continue;
    }
    if (moreNew) {
      const auto met = waitingOld.constFind(after.at(j).id);
      if (met != waitingOld.constEnd()) {
        taken.append(*met);
        placed.append(Placed{newAt, &after.sharedAt(j), item(*met)});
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
      waitingNew.insert(after.at(j).id, Placed{newAt, &after.sharedAt(j), nullptr});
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
    if (idRepeats(after, (*added.item)->id)) return false;  // a repeated id keeps its first row only
    placed.append(added);
  }
  for (const int gone : std::as_const(waitingOld)) taken.append(gone);

  // While rows are still to come, rows taken out of them or put in among them are left to their turn.
  std::sort(taken.begin(), taken.end(), std::greater<>());
  std::sort(placed.begin(), placed.end(), [](const Placed& x, const Placed& y) { return x.row < y.row; });
  int made = count();
  qsizetype madeTaken = 0;
  qsizetype madePut = 0;
  for (const int r : taken)
    if (!slicing_ || r < made) ++madeTaken, --made;
  for (const Placed& p : std::as_const(placed))
    if (!slicing_ || p.row < made) ++madePut, ++made;
  if (slicing_ && (madePut > madeTaken || rowsFollowItems())) madePut = madeTaken;  // keepMadeCount
  const int madeBefore = count();

  const QString selected = selectedId();
  const bool wasBlocked = blockSignals(true);
  {
    BalancedEdit edit(*this, madeTaken == madePut);
    for (const int r : taken) {
      if (stillToCome(r)) continue;
      QListWidgetItem* row = takeRow(r);
      const bool moved = std::any_of(placed.cbegin(), placed.cend(), [row](const Placed& p) { return p.kept == row; });
      if (!moved) delete row;
    }
    for (Placed& p : placed) {
      if (stillToCome(p.row)) {
        delete p.kept;
        p.kept = nullptr;
        p.item = nullptr;
        continue;
      }
      putRow(p.row, p.kept != nullptr ? p.kept : newRow(*p.item));
    }
    keepMadeCount(madeBefore);
  }
  for (const Placed& p : std::as_const(placed)) {
    if (p.kept != nullptr && !stillToCome(p.row) && !(*shownAt(p.row) == **p.item)) applyRow(p.row, *p.item);
  }
  for (const Placed& p : changed)
    if (!stillToCome(p.row)) applyRow(p.row, *p.item);
  refreshArchiveRow();
  reselect(selected);
  blockSignals(wasBlocked);
  return true;
}

}  // namespace pellumo::desktop
