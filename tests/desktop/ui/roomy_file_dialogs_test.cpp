// Qt's own file dialog opens with its columns readable: the header of every column and a file's
// whole name show, not a few letters each.
#include "desktop/ui/roomy_file_dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>

namespace pellumo::desktop {
namespace {

TEST(RoomyFileDialogs, AFileDialogOpensWithItsColumnsReadable) {
  RoomyFileDialogs::install();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString name = QStringLiteral("Quarterly report of the team.pdf");
  QFile file(folder.filePath(name));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("%PDF-1.4\n");
  file.close();

  QFileDialog dialog(nullptr, QStringLiteral("Open"), folder.path());
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.show();
  auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  ASSERT_NE(tree, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return tree->model() != nullptr && tree->model()->rowCount(tree->rootIndex()) == 1; }, 5000));
  QTest::qWait(100);
  ASSERT_TRUE(tree->isVisible()) << "the dialog shows its files as a detailed list";
  // Every column as wide as its title and the file's entry in it: its name, size, type and date.
  QHeaderView* header = tree->header();
  const QFontMetrics headerFont(header->font());
  const QFontMetrics cellFont(tree->font());
  int shown = 0;
  for (int section = 0; section < header->count(); ++section) {
    if (header->isSectionHidden(section)) continue;
    const QString title = tree->model()->headerData(section, Qt::Horizontal).toString();
    const QString cell = tree->model()->index(0, section, tree->rootIndex()).data().toString();
    // What the view's rows need to show the column's entries whole (the file's, here).
    const int entries = static_cast<const QAbstractItemView*>(tree)->sizeHintForColumn(section);
    const int needed = std::max({headerFont.horizontalAdvance(title) + 8, entries, cellFont.horizontalAdvance(cell)});
    EXPECT_GE(header->sectionSize(section), needed)
        << title.toStdString() << " \"" << cell.toStdString() << "\" in " << dialog.width() << " x " << dialog.height();
    ++shown;
  }
  EXPECT_GE(shown, 4);
}

}  // namespace
}  // namespace pellumo::desktop
