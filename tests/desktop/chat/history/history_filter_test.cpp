/*
 * Checks that the history filter trims the query, ignores case and keeps the input order.
 */
#include "desktop/chat/history/history_filter.h"

#include <gtest/gtest.h>

namespace pellumo::desktop {
namespace {

// Only text is matched; id shows which records survived.
struct HistoryRecord {
  QString text;
  int id = 0;
};

TEST(HistoryFilter, TrimsMatchesAnyCaseAndKeepsOrder) {
  const QList<HistoryRecord> items = {{QStringLiteral("report.PDF"), 1}, {QStringLiteral("photo.jpg"), 2},
                                      {QStringLiteral("notes.pdf"), 3}};
  // A blank query trims to nothing and keeps everything.
  EXPECT_EQ(filterHistoryItems(items, QStringLiteral("   ")).size(), 3);
  const QList<HistoryRecord> pdf = filterHistoryItems(items, QStringLiteral("  PDF "));
  ASSERT_EQ(pdf.size(), 2);
  EXPECT_EQ(pdf.at(0).id, 1);
  EXPECT_EQ(pdf.at(1).id, 3);
  EXPECT_TRUE(filterHistoryItems(items, QStringLiteral("zip")).isEmpty());
}

}  // namespace
}  // namespace pellumo::desktop
