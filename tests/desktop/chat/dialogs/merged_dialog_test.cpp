#include "desktop/chat/dialogs/merged_dialog.h"

#include <QAbstractItemDelegate>
#include <QLabel>
#include <QListWidget>

#include <gtest/gtest.h>

#include "tests/support/english_texts.h"

namespace pellumo::desktop {
namespace {

MergedRow row(const QString& sender, const QString& id, const QString& preview) {
  MergedRow r;
  r.senderName = sender;
  r.senderId = id;
  r.timeText = QStringLiteral("2026-03-04 10:11:12");
  r.preview = preview;
  r.type = 1;
  return r;
}

// "top" → a level with a nested record and a file; "inner" → a titled level; anything else: empty.
MergedRecord load(const std::string& body) {
  MergedRecord record;
  if (body == "top") {
    MergedRow nested = row(QStringLiteral("Ann"), QStringLiteral("1"), QStringLiteral("[Chat history]"));
    nested.body = "inner";
    MergedRow file = row(QStringLiteral("Ann"), QStringLiteral("1"), QStringLiteral("[File] plan.pdf"));
    file.fileId = "F9";
    record.rows = {row(QStringLiteral("Ann"), QStringLiteral("1"), QStringLiteral("hi")), nested, file,
                   row(QStringLiteral("Bo"), QStringLiteral("2"), QStringLiteral("yo")),
                   row(QStringLiteral("Ann"), QStringLiteral("1"), QStringLiteral("back")),
                   row(QStringLiteral("Anon"), QString(), QStringLiteral("x")),
                   row(QStringLiteral("Anon"), QString(), QStringLiteral("y"))};
  } else if (body == "inner") {
    record.title = QStringLiteral("Old chat");
    record.rows = {row(QStringLiteral("Cy"), QStringLiteral("3"), QStringLiteral("deep"))};
  }
  return record;
}

// Whether the row's icon has anything painted on it.
bool hasAvatar(QListWidget* list, int row) {
  const QImage image = list->item(row)->icon().pixmap(QSize(40, 36)).toImage();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) != 0) return true;
  return false;
}

TEST(MergedDialog, LevelsOpenInPlaceAndGoBack) {
  MergedDialog dialog(test::englishTexts(), load, "top");
  QListWidget* list = dialog.recordList();
  EXPECT_EQ(dialog.windowTitle(), test::englishTexts().tr(QStringLiteral("merged.card_footer")));
  EXPECT_FALSE(dialog.isBackShown());
  ASSERT_EQ(list->count(), 8);  // seven records and the end mark
  EXPECT_EQ(list->item(7)->flags(), Qt::NoItemFlags);
  EXPECT_EQ(list->item(0)->data(Qt::AccessibleTextRole).toString(), QStringLiteral("Ann  2026-03-04 10:11:12\nhi"));

  QList<MergedRow> activated;
  dialog.rowActivated = [&](const MergedRow& r) { activated << r; };
  dialog.openRow(0);  // plain text: nothing
  dialog.openRow(7);  // the end mark
  dialog.openRow(2);
  ASSERT_EQ(activated.size(), 1);
  EXPECT_EQ(activated[0].fileId, "F9");
  EXPECT_EQ(dialog.depth(), 1);

  dialog.setStatus(QStringLiteral("Downloading 40%"));
  dialog.openRow(1);
  EXPECT_EQ(dialog.depth(), 2);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Old chat"));
  EXPECT_TRUE(dialog.isBackShown());
  EXPECT_TRUE(dialog.status().isEmpty());
  EXPECT_EQ(list->count(), 2);
  dialog.goBack();
  EXPECT_EQ(dialog.depth(), 1);
  EXPECT_EQ(list->count(), 8);
  dialog.goBack();
  EXPECT_EQ(dialog.depth(), 1);
}

TEST(MergedDialog, OneAvatarPerRunOfTheSameSender) {
  MergedDialog dialog(test::englishTexts(), load, "top");
  QListWidget* list = dialog.recordList();
  const bool expected[] = {true, false, false, true, true, true, true};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(hasAvatar(list, i), expected[i]) << i;
}

TEST(MergedDialog, RowsAreTallEnoughAndAnUnreadableBodyShowsAnEmptyList) {
  MergedDialog dialog(test::englishTexts(), load, "top");
  dialog.resize(570, 725);
  QListWidget* list = dialog.recordList();
  QStyleOptionViewItem option;
  option.initFrom(list);
  QAbstractItemDelegate* delegate = list->itemDelegate();
  const QModelIndex first = list->model()->index(0, 0);
  const QModelIndex last = list->model()->index(6, 0);
  EXPECT_GE(delegate->sizeHint(option, first).height(), 71);
  EXPECT_GE(delegate->sizeHint(option, last).height(), 71);
  MergedDialog broken(test::englishTexts(), load, "garbage");
  EXPECT_EQ(broken.recordList()->count(), 0);
  EXPECT_EQ(broken.windowTitle(), test::englishTexts().tr(QStringLiteral("merged.card_footer")));
}

}  // namespace
}  // namespace pellumo::desktop
