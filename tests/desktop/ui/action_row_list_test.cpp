// The painted rows of a list of any length: their button where the reading direction puts it,
// under the lines when the row is narrow, a view as high as its rows up to its page, and paint for
// the rows in view only.
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "desktop/ui/action_row_list.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop::test {
namespace {

QStandardItemModel* rowsModel(int count, QObject* parent) {
  auto* model = new QStandardItemModel(count, 1, parent);
  for (int row = 0; row < count; ++row) {
    QStandardItem* item = model->item(row) ? model->item(row) : new QStandardItem;
    item->setText(QStringLiteral("Row %1").arg(row));
    item->setData(QStringLiteral("second %1").arg(row), ActionRowList::kSecondLineRole);
    item->setData(QStringLiteral("Remove"), ActionRowList::kActionRole);
    model->setItem(row, item);
  }
  return model;
}

struct Shown {
  explicit Shown(int rows) {
    list = new ActionRowList(&window);
    list->setLineLooks({QString(), QString()});
    list->setActionTexts({QStringLiteral("Remove")});
    list->setModel(rowsModel(rows, list));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(list);
    window.resize(400, 300);
    window.show();
    QCoreApplication::processEvents();
  }
  QWidget window;
  ActionRowList* list = nullptr;
};

TEST(ActionRowList, TheButtonStandsAtTheTrailingEndAndGoesUnderTheLinesWhenNarrow) {
  qtApp();
  Shown shown(3);
  ActionRowList* list = shown.list;
  const QModelIndex first = list->model()->index(0, 0);
  const QRect row = list->visualRect(first);
  QRect button = list->actionRect(first);
  ASSERT_FALSE(button.isEmpty());
  EXPECT_GT(button.left(), row.center().x());
  EXPECT_LT(button.bottom(), row.bottom());

  shown.window.setLayoutDirection(Qt::RightToLeft);
  QCoreApplication::processEvents();
  button = list->actionRect(first);
  EXPECT_LT(button.right(), list->visualRect(first).center().x());

  // Too narrow for the lines beside it, the button goes under them and every row grows alike.
  shown.window.setLayoutDirection(Qt::LeftToRight);
  const int wide = list->rowHeight();
  shown.window.resize(button.width() + ActionRowList::kFoldTextWidth, 300);
  QCoreApplication::processEvents();
  EXPECT_GT(list->rowHeight(), wide);
  const QRect narrowRow = list->visualRect(list->model()->index(1, 0));
  EXPECT_EQ(narrowRow.height(), list->rowHeight());
  EXPECT_GT(list->actionRect(list->model()->index(1, 0)).top(), narrowRow.top() + 2 * list->fontMetrics().height());
}

TEST(ActionRowList, ClicksAndKeysPressOnlyAnEnabledButton) {
  qtApp();
  Shown shown(3);
  ActionRowList* list = shown.list;
  QSignalSpy pressed(list, &ActionRowList::actionTriggered);
  ASSERT_TRUE(list->clickAction(2));
  ASSERT_EQ(pressed.count(), 1);
  EXPECT_EQ(pressed.at(0).at(0).value<QModelIndex>().row(), 2);
  // A click on the row beside its button presses nothing.
  const QRect row = list->visualRect(list->model()->index(1, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(row.left() + 4, row.center().y()));
  EXPECT_EQ(pressed.count(), 1);
  list->model()->setData(list->model()->index(1, 0), false, ActionRowList::kActionEnabledRole);
  EXPECT_FALSE(list->clickAction(1) && pressed.count() > 1);
  EXPECT_EQ(pressed.count(), 1);

  list->setCurrentIndex(list->model()->index(0, 0));
  QTest::keyClick(list, Qt::Key_Return);
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Space);
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Enter);
  ASSERT_EQ(pressed.count(), 3);
  EXPECT_EQ(pressed.at(1).at(0).value<QModelIndex>().row(), 0);
  EXPECT_EQ(pressed.at(2).at(0).value<QModelIndex>().row(), 2);
}

// 100,000 rows: the view asks no row for its size, paints the rows in view, and hugs its rows only
// up to its page, past which it scrolls.
TEST(ActionRowList, AHundredThousandRowsPaintWhatIsInViewAndHugUpToThePage) {
  qtApp();
  QScrollArea page;
  page.setWidgetResizable(true);
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  auto* list = new ActionRowList(content);
  list->setLineLooks({QString(), QString()});
  list->setActionTexts({QStringLiteral("Remove")});
  list->setHugsRows(true);
  list->setModel(rowsModel(3, list));
  layout->addWidget(list);
  layout->addStretch(1);
  page.setWidget(content);
  page.resize(400, 600);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  QTest::qWait(20);
  // Three rows: as high as they are, nothing to scroll.
  EXPECT_EQ(list->height(), 3 * list->rowHeight() + 2 * list->frameWidth());
  EXPECT_EQ(list->lastRowShown(), 2);

  list->setModel(rowsModel(100000, list));
  // The list lays its rows out later, and only then has anything to scroll.
  QTRY_VERIFY_WITH_TIMEOUT(list->verticalScrollBar()->maximum() > 0 && list->firstRowShown() == 0, 5000);
  EXPECT_LT(list->height(), page.viewport()->height());
  EXPECT_GT(list->height(), 4 * list->rowHeight());
  EXPECT_EQ(list->firstRowShown(), 0);
  EXPECT_LE(list->lastRowShown(), list->height() / list->rowHeight() + 1);
  QSignalSpy shownRows(list, &ActionRowList::rowsShown);
  list->scrollToBottom();
  QTRY_VERIFY_WITH_TIMEOUT(!shownRows.isEmpty() && shownRows.last().at(1).toInt() == 99999, 5000);
  EXPECT_GE(shownRows.last().at(0).toInt(), 99999 - list->height() / list->rowHeight() - 1);
}

}  // namespace
}  // namespace pellumo::desktop::test
