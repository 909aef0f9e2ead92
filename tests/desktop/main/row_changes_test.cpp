// Pairing the rows of two conversation lists: what is reported, taken from the old list and added
// from the new one, always gives the new list's rows; unchanged rows are never reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "desktop/main/row_changes.h"

namespace pellumo::desktop {
namespace {

// Equal numbers give equal rows and different numbers different ids, so a test can rebuild a row
// with the same call instead of keeping it.
ConversationItem item(int i) {
  ConversationItem row;
  row.id = QStringLiteral("r%1").arg(i);
  row.title = QStringLiteral("Row %1").arg(i);
  row.preview = QStringLiteral("last");
  return row;
}

// Spells a row out by value for the replay below. Pinned, draft and several other fields are left
// out; the random edits change only `unread` and `preview`, so an edit to another field needs that
// field added here.
QString keyOf(const ConversationItem& row) {
  return row.id + u'|' + row.title + u'|' + row.preview + u'|' + QString::number(row.unread) + u'|' +
         QString::number(row.muted) + u'|' + QString::number(row.archived);
}

// Sorting drops the order but keeps repeats, so two lists match when they hold the same rows the
// same number of times, wherever they stand.
QStringList keysOf(const QList<ConversationItem>& rows) {
  QStringList keys;
  for (const ConversationItem& row : rows) keys.append(keyOf(row));
  std::sort(keys.begin(), keys.end());
  return keys;
}

TEST(RowChanges, TheChangesTurnTheOldRowsIntoTheNewOnes) {
  // The fixed seed gives the same rounds on each run, so a round number in a failure can be
  // replayed.
  std::mt19937 random(11);
  // New rows are numbered from 40, past the starting 0 to 39, so an insert never repeats an id.
  int next = 40;
  int paired = 0;
  for (int round = 0; round < 300; ++round) {
    QList<ConversationItem> before;
    for (int i = 0; i < 40; ++i) before.append(item(i));
    if (round % 10 == 0) before.append(before.at(3));  // a repeated id
    QList<ConversationItem> after = before;
    // At most five edits on 40 or more rows, so the list can't run empty and the remainders by its
    // size never divide by zero.
    const int edits = 1 + int(random() % 5);
    for (int e = 0; e < edits; ++e) {
      switch (random() % 5) {
        case 0: after.move(int(random() % after.size()), 0); break;
        case 1: after.move(int(random() % after.size()), int(random() % after.size())); break;
        case 2: after.insert(int(random() % (after.size() + 1)), item(next++)); break;
        case 3: after.removeAt(int(random() % after.size())); break;
        default: {
          // The non-const access detaches `after`, so `before` keeps the old row. `unread` grows
          // by 1 to 3, so the row differs from its old self even when picked twice.
          ConversationItem& changed = after[int(random() % after.size())];
          changed.unread += 1 + random() % 3;
          changed.preview = QStringLiteral("round %1").arg(round);
        }
      }
    }
    QList<RowChange> changes;
    // False means the pairing gave up, which is allowed here; the count after the loop bounds how
    // often.
    if (!pairChangedRows(before, after, changes)) continue;
    ++paired;
    // Replays the report on the old keys: each `before` takes one key out, each `after` puts one
    // in. A changed row does both, a new or removed row only one.
    QStringList keys = keysOf(before);
    for (const RowChange& change : changes) {
      ASSERT_TRUE(change.before != nullptr || change.after != nullptr) << round;
      if (change.before != nullptr && change.after != nullptr) {
        EXPECT_EQ(change.before->id, change.after->id) << round;
        EXPECT_FALSE(*change.before == *change.after) << round;
      }
      if (change.before != nullptr) {
        // The reported pointers must point into the caller's own lists, so they hold only while
        // those lists stay unmodified. `constData()` reads the storage without detaching it.
        ASSERT_TRUE(before.constData() <= change.before && change.before < before.constData() + before.size());
        // Fails if the same old row is reported more often than the list holds it.
        ASSERT_TRUE(keys.removeOne(keyOf(*change.before))) << round;
      }
      if (change.after != nullptr) {
        ASSERT_TRUE(after.constData() <= change.after && change.after < after.constData() + after.size());
        keys.append(keyOf(*change.after));
      }
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, keysOf(after)) << round;
  }
  // At most 49 of the 300 rounds may give up; otherwise the checks above could be skipped
  // unnoticed.
  EXPECT_GT(paired, 250);
}

TEST(RowChanges, UsualChangesArePairedAndAShuffleGivesUp) {
  QList<ConversationItem> before;
  for (int i = 0; i < 500; ++i) before.append(item(i));
  QList<RowChange> changes;

  QList<ConversationItem> after = before;
  EXPECT_TRUE(pairChangedRows(before, after, changes));
  EXPECT_TRUE(changes.isEmpty());

  // Five rows get a message and move to the top: five pairs.
  for (int i : {400, 17, 250, 3, 499}) {
    // Looked up by id because earlier moves shift the rows: once row 400 is on top, row 17 stands
    // at index 18.
    const qsizetype at = std::find_if(after.begin(), after.end(), [i](const auto& r) { return r.id == item(i).id; }) - after.begin();
    ConversationItem moved = after.takeAt(at);
    moved.unread = 1;
    after.prepend(moved);
  }
  // `changes` is reused throughout, so the empty results expected further down also show that a
  // call drops the entries of the one before.
  ASSERT_TRUE(pairChangedRows(before, after, changes));
  EXPECT_EQ(changes.size(), 5);

  // The top row moves to the bottom: the same row, only moved.
  after = before;
  after.move(0, 499);
  ASSERT_TRUE(pairChangedRows(before, after, changes));
  EXPECT_TRUE(changes.isEmpty());

  // Every row out of place: past the limit.
  after = before;
  // With 500 rows, index i goes to 499 - i, which is never i, so no row keeps its place.
  std::reverse(after.begin(), after.end());
  EXPECT_FALSE(pairChangedRows(before, after, changes, 256));
  // A higher limit lets the same reversal through, and nothing is reported because only positions
  // differ.
  EXPECT_TRUE(pairChangedRows(before, after, changes, 1000));
  EXPECT_TRUE(changes.isEmpty());
}

}  // namespace
}  // namespace pellumo::desktop

namespace pellumo::desktop {
namespace {

TEST(ConversationItemCompare, EveryFieldCountsAndEqualTextsNeedNotBeShared) {
  ConversationItem base;
  base.id = QStringLiteral("g_1");
  base.title = QStringLiteral("Team");
  base.preview = QStringLiteral("see you");
  base.time_text = QStringLiteral("12:00");
  base.draft = QStringLiteral("draft");
  base.removed_reason = QStringLiteral("removed");
  // The copy shares its text storage with `base`, while `rebuilt` below has a title buffer of its
  // own, so equality must come from the content.
  const ConversationItem copy = base;
  EXPECT_EQ(copy, base);
  ConversationItem rebuilt = base;
  rebuilt.title = QString::fromUtf8("Te") + QStringLiteral("am");  // same text, its own storage
  EXPECT_EQ(rebuilt, base);
  // One edit per field; a field added to the row needs an entry here, or a comparison that skips
  // it would still pass. "Teal" keeps the length of "Team", so comparing lengths is not enough.
  const std::vector<std::function<void(ConversationItem&)>> edits = {
      [](ConversationItem& i) { i.id = QStringLiteral("g_2"); },
      [](ConversationItem& i) { i.title = QStringLiteral("Teal"); },
      [](ConversationItem& i) { i.preview.clear(); },
      [](ConversationItem& i) { i.mentioned = true; },
      [](ConversationItem& i) { i.unread = 1; },
      [](ConversationItem& i) { i.muted = true; },
      [](ConversationItem& i) { i.pinned = true; },
      [](ConversationItem& i) { i.time_text = QStringLiteral("12:01"); },
      [](ConversationItem& i) { i.draft = QStringLiteral("draft "); },
      [](ConversationItem& i) { i.archived = true; },
      [](ConversationItem& i) { i.locked = true; },
      [](ConversationItem& i) { i.background = true; },
      [](ConversationItem& i) { i.marked_unread = true; },
      [](ConversationItem& i) { i.removed_reason = QStringLiteral("dissolved"); },
      [](ConversationItem& i) { i.send_state = 2; },
  };
  for (size_t k = 0; k < edits.size(); ++k) {
    // Starting from `base` each time leaves exactly one difference, so no edit can hide behind
    // another.
    ConversationItem changed = base;
    edits[k](changed);
    EXPECT_FALSE(changed == base) << "edit " << k;
    EXPECT_FALSE(base == changed) << "edit " << k;
  }
}

}  // namespace
}  // namespace pellumo::desktop
