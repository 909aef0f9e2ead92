// Row lists shared in chunks: any sequence of edits gives what a plain list gives, copies never see
// each other's edits, and a list made by edits tells its holders exactly those edits.
#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <random>
#include <vector>

#include "desktop/main/chunked_list.h"
#include "desktop/main/row_list.h"

namespace pellumo::desktop {
namespace {

ConversationItem item(int i, const QString& preview = QStringLiteral("last")) {
  ConversationItem row;
  row.id = QStringLiteral("r%1").arg(i);
  row.title = QStringLiteral("Row %1").arg(i);
  row.preview = preview;
  return row;
}

template <typename List>
QList<int> valuesOf(const List& list) {
  QList<int> out;
  for (const int value : list) out.append(value);
  return out;
}

TEST(ChunkedList, EditsGiveWhatAPlainListGivesAndCopiesKeepTheirOwn) {
  std::mt19937 random(5);
  QList<int> plain;
  for (int i = 0; i < 3000; ++i) plain.append(i);
  ChunkedList<int> chunked(plain);
  int next = 3000;
  for (int step = 0; step < 4000; ++step) {
    const ChunkedList<int> copy = chunked;
    const QList<int> copied = plain;
    // Bursts at the front, like conversations moving to the top, and edits anywhere.
    const qsizetype at = step % 3 == 0 ? 0 : qsizetype(random() % quint32(plain.size() + 1));
    switch (random() % 4) {
      case 0:
        plain.insert(at, next);
        chunked.insert(at, next++);
        break;
      case 1:
        if (plain.size() > 1) {
          const qsizetype gone = std::min(at, plain.size() - 1);
          plain.removeAt(gone);
          chunked.removeAt(gone);
        }
        break;
      case 2:
        if (!plain.isEmpty()) {
          const qsizetype changed = std::min(at, plain.size() - 1);
          plain[changed] = -step;
          chunked.replace(changed, -step);
        }
        break;
      default: {  // a long run of removals leaves small chunks behind
        for (int k = 0; k < 40 && plain.size() > 1; ++k) {
          const qsizetype gone = qsizetype(random() % quint32(plain.size()));
          plain.removeAt(gone);
          chunked.removeAt(gone);
        }
      }
    }
    ASSERT_EQ(chunked.size(), plain.size()) << "step " << step;
    if (step % 97 == 0) {
      ASSERT_EQ(valuesOf(chunked), plain) << "step " << step;
      ASSERT_EQ(valuesOf(copy), copied) << "step " << step;
      for (qsizetype i = 0; i < plain.size(); i += 37) ASSERT_EQ(chunked.at(i), plain.at(i)) << "step " << step;
    }
  }
  EXPECT_EQ(chunked.toList(), plain);
}

TEST(ChunkedList, LowerBoundFindsThePlaceInAnOrderedList) {
  QList<int> even;
  for (int i = 0; i < 2000; ++i) even.append(2 * i);
  ChunkedList<int> chunked(even);
  for (int k = 0; k < 300; ++k) chunked.insert(0, -1 - 2 * k);  // -599 ... -1, added at the front
  const QList<int> plain = chunked.toList();
  const auto less = [](int a, int b) { return a < b; };
  for (const int key : {-1000, -601, -600, -599, -1, 0, 1, 2, 1000, 1001, 3998, 3999, 4000, 9999}) {
    const qsizetype expected = std::lower_bound(plain.begin(), plain.end(), key) - plain.begin();
    EXPECT_EQ(chunked.lowerBound(key, less), expected) << key;
  }
  EXPECT_EQ(ChunkedList<int>().lowerBound(3, less), 0);
}

// Replays the edits on a plain list, as a holder of the older list does.
QList<ConversationItem> replay(QList<ConversationItem> rows, const QList<const RowEdits*>& steps) {
  for (const RowEdits* step : steps) {
    for (auto gone = step->removed.crbegin(); gone != step->removed.crend(); ++gone) {
      EXPECT_EQ(rows.at(gone->first), gone->second);
      rows.removeAt(gone->first);
    }
    for (const auto& [at, row] : step->inserted) rows.insert(at, row);
  }
  return rows;
}

TEST(RowList, ListsMadeByEditsTellTheEditsThatMadeThem) {
  std::mt19937 random(9);
  QList<ConversationItem> plain;
  for (int i = 0; i < 1200; ++i) plain.append(item(i));
  const RowList first = RowList::distinct(plain);
  EXPECT_TRUE(first.hasDistinctIds());
  QList<RowList> versions{first};
  QList<QList<ConversationItem>> plains{plain};
  int next = 1200;
  for (int step = 0; step < 40; ++step) {
    // Some rows move to the top, one changes in place, one goes and one comes.
    QList<qsizetype> removed;
    for (int k = 0; k < 1 + step % 5; ++k) removed.append(qsizetype(random() % quint32(plain.size())));
    std::sort(removed.begin(), removed.end());
    removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
    QList<ConversationItem> moved;
    for (const qsizetype at : removed) moved.append(plain.at(at));
    for (auto at = removed.crbegin(); at != removed.crend(); ++at) plain.removeAt(*at);
    QList<QPair<qsizetype, ConversationItem>> inserted;
    for (qsizetype k = 0; k + 1 < moved.size(); ++k) {
      moved[k].preview = QStringLiteral("step %1").arg(step);
      inserted.append({k, moved[k]});
    }
    inserted.append({qsizetype(moved.size() - 1), item(next++, QStringLiteral("new"))});
    for (const auto& [at, row] : inserted) plain.insert(at, row);

    versions.append(versions.last().edited(removed, inserted));
    plains.append(plain);
    ASSERT_EQ(versions.last().toList(), plain) << "step " << step;
    EXPECT_TRUE(versions.last().hasDistinctIds());
  }

  QList<const RowEdits*> steps;
  const RowList& newest = versions.last();
  ASSERT_TRUE(newest.editsSince(newest, &steps));
  EXPECT_TRUE(steps.isEmpty());
  for (int back = 1; back <= RowList::kRememberedSteps; ++back) {
    const qsizetype older = versions.size() - 1 - back;
    ASSERT_TRUE(newest.editsSince(versions.at(older), &steps)) << back;
    ASSERT_EQ(steps.size(), back);
    EXPECT_EQ(replay(plains.at(older), steps), plains.last()) << back;
  }
  // Further back, or a list of the same rows made anew: the rows are compared whole.
  EXPECT_FALSE(newest.editsSince(versions.at(versions.size() - 2 - RowList::kRememberedSteps), &steps));
  EXPECT_TRUE(steps.isEmpty());
  EXPECT_FALSE(newest.editsSince(RowList(plains.at(plains.size() - 2)), &steps));
  EXPECT_FALSE(newest.editsSince(RowList(), &steps));
  EXPECT_FALSE(versions.at(3).editsSince(newest, &steps)) << "edits run forward only";
  // Copies are the same list; equal rows compare equal whatever made them.
  const RowList copy = newest;
  EXPECT_TRUE(copy.editsSince(newest, &steps));
  EXPECT_EQ(RowList(plains.last()), newest);
  EXPECT_FALSE(RowList(plains.last()).hasDistinctIds());
  EXPECT_EQ(versions.first().toList(), plains.first()) << "older versions keep their rows";
}

TEST(RowList, BehavesAsAListOfRows) {
  const RowList empty;
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_EQ(empty.begin(), empty.end());
  EXPECT_EQ(empty, RowList(QList<ConversationItem>()));
  const RowList rows{item(1), item(2), item(3)};
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows.first().id, QStringLiteral("r1"));
  EXPECT_EQ(rows.last().id, QStringLiteral("r3"));
  EXPECT_EQ(rows[1].title, QStringLiteral("Row 2"));
  QStringList ids;
  for (const ConversationItem& row : rows) ids.append(row.id);
  EXPECT_EQ(ids, (QStringList{"r1", "r2", "r3"}));
  EXPECT_EQ(rows, (QList<ConversationItem>{item(1), item(2), item(3)}));
  EXPECT_FALSE(rows == (QList<ConversationItem>{item(1), item(2)}));
  EXPECT_FALSE(rows == (QList<ConversationItem>{item(1), item(2), item(4)}));
}

// A list made from rows held elsewhere keeps those very rows, and so does a list made from it by
// edits that put in held rows; the edits still tell the rows by value.
TEST(RowList, ListsOfHeldRowsKeepThoseVeryRows) {
  std::vector<RowList::Shared> held;
  for (int i = 0; i < 600; ++i) held.push_back(std::make_shared<const ConversationItem>(item(i)));
  const RowList first = RowList::distinct(held);
  ASSERT_EQ(first.size(), 600);
  EXPECT_TRUE(first.hasDistinctIds());
  qsizetype i = 0;
  for (auto at = first.begin(); at != first.end(); ++at, ++i) {
    EXPECT_EQ(&*at, held[size_t(i)].get());
    EXPECT_EQ(at.shared(), held[size_t(i)]);
    EXPECT_EQ(first.sharedAt(i), held[size_t(i)]);
  }

  const auto moved = std::make_shared<const ConversationItem>(item(300, QStringLiteral("newer")));
  const RowList second = first.editedShared({300}, {{0, moved}});
  EXPECT_EQ(&second.at(0), moved.get());
  EXPECT_EQ(&second.at(1), held[0].get());
  EXPECT_EQ(&second.at(599), held[599].get());
  QList<const RowEdits*> steps;
  ASSERT_TRUE(second.editsSince(first, &steps));
  ASSERT_EQ(steps.size(), 1);
  ASSERT_EQ(steps[0]->removed.size(), 1);
  EXPECT_EQ(steps[0]->removed[0].first, 300);
  EXPECT_EQ(steps[0]->removed[0].second, item(300));
  ASSERT_EQ(steps[0]->inserted.size(), 1);
  EXPECT_EQ(steps[0]->inserted[0].first, 0);
  EXPECT_EQ(steps[0]->inserted[0].second, *moved);
  EXPECT_EQ(held[300].use_count(), 2);  // `held` and `first`
}

}  // namespace
}  // namespace pellumo::desktop
