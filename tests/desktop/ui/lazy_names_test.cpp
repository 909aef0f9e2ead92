// A long list's names asked only as rows are read, and its ids, when held elsewhere, made only then.
#include "desktop/ui/lazy_names.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "desktop/ui/lazy_name_list_model.h"

namespace pellumo::desktop {
namespace {

QString nameOf(const QString& id) { return QStringLiteral("Name ") + id; }

// 100,000 ids held as numbers, as a decoded answer holds them.
LazyNames heldElsewhere(qsizetype count, std::shared_ptr<int> made) {
  return LazyNames(
      count,
      [made](qsizetype i) {
        ++*made;
        return QString::number(1000 + i);
      },
      nameOf);
}

TEST(LazyNames, ListHeldElsewhereMakesOnlyTheIdsRead) {
  auto made = std::make_shared<int>(0);
  const LazyNames names = heldElsewhere(100000, made);
  EXPECT_EQ(names.size(), 100000);
  EXPECT_EQ(*made, 0);
  EXPECT_EQ(names.name(99999), QStringLiteral("Name 100999"));
  EXPECT_EQ(names.name(5), QStringLiteral("Name 1005"));
  EXPECT_EQ(names.name(5), QStringLiteral("Name 1005"));  // held: neither made nor asked again
  EXPECT_EQ(names.id(7), QStringLiteral("1007"));
  EXPECT_EQ(*made, 3);
  EXPECT_EQ(names.idsMade(), 3);
  EXPECT_EQ(names.namesAsked(), 2);
  EXPECT_TRUE(names.ids().isEmpty());
}

TEST(LazyNames, ListGivenWholeCountsEveryIdMade) {
  const LazyNames names(QStringList{QStringLiteral("a"), QStringLiteral("b")}, nameOf);
  EXPECT_EQ(names.idsMade(), 2);
  EXPECT_EQ(names.id(1), QStringLiteral("b"));
  EXPECT_EQ(names.name(0), QStringLiteral("Name a"));
}

// Names are held where they were asked, whichever the order, and forgetting asks again.
TEST(LazyNames, NamesAskedAnywhereAreHeldUntilForgotten) {
  auto made = std::make_shared<int>(0);
  LazyNames names = heldElsewhere(1000, made);
  const std::vector<qsizetype> asked{999, 0, 255, 256, 511, 512};
  for (const qsizetype i : asked) EXPECT_FALSE(names.isNamed(i)) << i;
  for (const qsizetype i : asked) EXPECT_EQ(names.name(i), nameOf(QString::number(1000 + i))) << i;
  for (const qsizetype i : asked) EXPECT_TRUE(names.isNamed(i)) << i;
  EXPECT_FALSE(names.isNamed(1));
  EXPECT_EQ(names.namesAsked(), qsizetype(asked.size()));
  names.forget();
  EXPECT_FALSE(names.isNamed(999));
  EXPECT_TRUE(names.nameContains(999, QStringLiteral("name 1999")));
  EXPECT_FALSE(names.nameContains(0, QStringLiteral("1999")));
  EXPECT_EQ(names.namesAsked(), qsizetype(asked.size()) + 2);
}

// A copy keeps the names held so far as its own: what one forgets the other still holds.
TEST(LazyNames, CopiesHoldTheirOwnNames) {
  auto made = std::make_shared<int>(0);
  LazyNames first = heldElsewhere(600, made);
  (void)first.name(300);
  LazyNames second = first;
  first.forget();
  EXPECT_FALSE(first.isNamed(300));
  EXPECT_TRUE(second.isNamed(300));
  EXPECT_EQ(second.name(300), QStringLiteral("Name 1300"));
  EXPECT_EQ(*made, 1);
}

// A filter over a list held elsewhere names the rows it looks at and keeps the list's order.
TEST(LazyNames, ModelFiltersAListHeldElsewhere) {
  auto made = std::make_shared<int>(0);
  LazyNameListModel model;
  model.setNames(heldElsewhere(3000, made));
  EXPECT_EQ(model.rowCount(), 3000);
  EXPECT_EQ(*made, 0);
  model.setFilter(QStringLiteral("name 1999"));
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.data(model.index(0), LazyNameListModel::kIdRole).toString(), QStringLiteral("1999"));
  EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString(), QStringLiteral("Name 1999"));
}

}  // namespace
}  // namespace pellumo::desktop
