// The favourite picker: order, search, selection kept while it matches, the send button.
#include <QJsonObject>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "desktop/favorites/favorite_picker_dialog.h"
#include "desktop/host/server_time.h"
#include "tests/support/english_texts.h"

namespace pellumo::desktop::test {
namespace {

// Runs the picker over short in-memory lists and checks which rows it shows, which item counts as
// chosen and when sending is allowed. Items carry just an id, a creation time and a text message,
// enough for sorting newest first, searching and selecting. The dialog remembers the choice by
// item id rather than by row, so it survives filtering while the item still matches, and items
// sharing an id cannot be told apart.
FavoriteItem favorite(const QString& id, qint64 createdMs, const QString& text) {
  FavoriteItem item;
  item.id = id;
  item.createdMs = createdMs;
  item.message = QJsonObject{{QStringLiteral("type"), QStringLiteral("MSG_TEXT")},
                             {QStringLiteral("text"), QJsonObject{{QStringLiteral("text"), text}}}};
  return item;
}

class FavoritePickerTest : public ::testing::Test {
 protected:
  void SetUp() override { qtApp(); }
  // Must stay above items, whose initialiser uses it: members are initialised in the order they
  // are declared.
  const qint64 now = serverNowMs();
  const QList<FavoriteItem> items = {favorite(QStringLiteral("1"), now - 3000, QStringLiteral("apple pie")),
                                     favorite(QStringLiteral("2"), now - 1000, QStringLiteral("banana")),
                                     favorite(QStringLiteral("3"), now - 2000, QStringLiteral("apple juice"))};
};

TEST_F(FavoritePickerTest, SelectionFollowsTheSearch) {
  FavoritePickerDialog dialog(items, englishTexts(), nullptr);
  EXPECT_EQ(dialog.rowTitles(), (QStringList{QStringLiteral("banana"), QStringLiteral("apple juice"), QStringLiteral("apple pie")}));
  EXPECT_EQ(dialog.list()->currentRow(), -1);
  EXPECT_FALSE(dialog.sendButton()->isEnabled());
  EXPECT_EQ(dialog.list()->item(0)->text().split(u'\n').size(), 2);
  EXPECT_EQ(dialog.list()->item(0)->sizeHint().height(), 52);

  // Row 2 is "apple pie", id 1. The search below moves it to row 1, yet it stays selected.
  dialog.setCurrentRow(2);
  EXPECT_TRUE(dialog.sendButton()->isEnabled());
  dialog.setSearchText(QStringLiteral("APPLE"));
  EXPECT_EQ(dialog.rowTitles(), (QStringList{QStringLiteral("apple juice"), QStringLiteral("apple pie")}));
  EXPECT_EQ(dialog.selectedItem().id, QStringLiteral("1"));
  EXPECT_TRUE(dialog.sendButton()->isEnabled());
  dialog.setSearchText(QStringLiteral("banana"));
  // "banana" filters the chosen item out, which drops the selection instead of passing it to the
  // remaining row.
  EXPECT_EQ(dialog.list()->currentRow(), -1);
  EXPECT_TRUE(dialog.selectedItem().id.isEmpty());
  EXPECT_FALSE(dialog.sendButton()->isEnabled());
  dialog.setSearchText(QStringLiteral("   "));
  EXPECT_EQ(dialog.rowTitles().size(), 3);
}

TEST_F(FavoritePickerTest, DoubleClickAcceptsWithThatRow) {
  FavoritePickerDialog dialog(items, englishTexts(), nullptr);
  // exec() blocks in its own event loop, so the double click is queued beforehand and runs inside
  // it.
  QTimer::singleShot(0, &dialog, [&dialog] {
    QListWidget* list = dialog.list();
    list->setCurrentRow(1);
    emit list->itemDoubleClicked(list->item(1));
  });
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  // Row 1 in newest-first order is "apple juice", id 3, though it was given last.
  EXPECT_EQ(dialog.selectedItem().id, QStringLiteral("3"));
}

TEST_F(FavoritePickerTest, SharedIdsPointAtTheFirstFavourite) {
  QList<FavoriteItem> twins = {favorite(QStringLiteral("x"), now - 1000, QStringLiteral("first")),
                               favorite(QStringLiteral("x"), now - 2000, QStringLiteral("second"))};
  FavoritePickerDialog dialog(twins, englishTexts(), nullptr);
  ASSERT_EQ(dialog.list()->count(), 2);
  // Row 1 shows "second", but looking its id up finds the first item with "x", so both rows give
  // "first".
  for (int row : {0, 1}) {
    dialog.setCurrentRow(row);
    EXPECT_EQ(favoriteSearchText(dialog.selectedItem()), QStringLiteral("first"));
  }
}

}  // namespace
}  // namespace pellumo::desktop::test
