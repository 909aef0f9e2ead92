#include "desktop/chat/dialogs/merged_dialog.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QTest>

#include "desktop/chat/text/message_text_label.h"
#include "desktop/chat/text/text_reader_view.h"
#include "desktop/chat/text/zoom_read_window.h"
#include "desktop/host/text_bounds.h"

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

// The data of a row of the list.
QVariant rowData(QListView* list, int row, int role) { return list->model()->index(row, 0).data(role); }

// Whether the row's icon has anything painted on it.
bool hasAvatar(QListView* list, int row) {
  const QImage image = qvariant_cast<QPixmap>(rowData(list, row, Qt::DecorationRole)).toImage();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) != 0) return true;
  return false;
}

TEST(MergedDialog, LevelsOpenInPlaceAndGoBack) {
  MergedDialog dialog(test::englishTexts(), load, "top");
  QListView* list = dialog.recordList();
  EXPECT_EQ(dialog.windowTitle(), test::englishTexts().tr(QStringLiteral("merged.card_footer")));
  EXPECT_FALSE(dialog.isBackShown());
  ASSERT_EQ(list->model()->rowCount(), 8);  // seven records and the end mark
  EXPECT_EQ(list->model()->flags(list->model()->index(7, 0)), Qt::NoItemFlags);
  EXPECT_EQ(rowData(list, 0, Qt::AccessibleTextRole).toString(), QStringLiteral("Ann  2026-03-04 10:11:12\nhi"));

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
  EXPECT_EQ(list->model()->rowCount(), 2);
  dialog.goBack();
  EXPECT_EQ(dialog.depth(), 1);
  EXPECT_EQ(list->model()->rowCount(), 8);
  dialog.goBack();
  EXPECT_EQ(dialog.depth(), 1);
}

TEST(MergedDialog, OneAvatarPerRunOfTheSameSender) {
  MergedDialog dialog(test::englishTexts(), load, "top");
  QListView* list = dialog.recordList();
  const bool expected[] = {true, false, false, true, true, true, true};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(hasAvatar(list, i), expected[i]) << i;
}

TEST(MergedDialog, RowsAreTallEnoughAndAnUnreadableBodyShowsAnEmptyList) {
  MergedDialog dialog(test::englishTexts(), load, "top");
  dialog.resize(570, 725);
  QListView* list = dialog.recordList();
  QStyleOptionViewItem option;
  option.initFrom(list);
  QAbstractItemDelegate* delegate = list->itemDelegate();
  const QModelIndex first = list->model()->index(0, 0);
  const QModelIndex last = list->model()->index(6, 0);
  EXPECT_GE(delegate->sizeHint(option, first).height(), 71);
  EXPECT_GE(delegate->sizeHint(option, last).height(), 71);
  MergedDialog broken(test::englishTexts(), load, "garbage");
  EXPECT_EQ(broken.recordList()->model()->rowCount(), 0);
  EXPECT_EQ(broken.windowTitle(), test::englishTexts().tr(QStringLiteral("merged.card_footer")));
}

// The records a view shows, top to bottom: the level's rows from the first in view to the last.
QList<int> recordsInView(const MergedDialog& dialog) {
  QListView* list = dialog.recordList();
  const QRect area = list->viewport()->rect();
  const QModelIndex top = list->indexAt(area.topLeft() + QPoint(1, 1));
  const QModelIndex bottom = list->indexAt(QPoint(1, area.bottom() - 1));
  QList<int> records;
  if (!top.isValid()) return records;
  const int last = bottom.isValid() ? bottom.row() : list->model()->rowCount() - 1;
  for (int row = top.row(); row <= last; ++row) {
    const int record = dialog.recordOfListRow(row);
    if (record >= 0) records << record;
  }
  return records;
}

// A record of thousands of messages: the list holds a window of its rows and makes each row only
// there. Scrolling a page at a time walks the whole record down to its end mark and back up, every
// record in order, none left out and none twice; the rows in view stay in place as the window moves.
TEST(MergedDialog, ALongRecordIsAWindowThatFollowsTheReader) {
  constexpr int kRecords = 2000;
  int made = 0;
  const auto loader = [&made](const std::string&) {
    MergedRecord record;
    record.madeCount = kRecords;
    record.makeRow = [&made](qsizetype i) {
      ++made;
      return row(QStringLiteral("Sender %1").arg(i / 3), QString::number(i / 3 + 1),
                 i % 10 == 0 ? QStringLiteral("a longer message that wraps over more than one line of the list, %1").arg(i).repeated(3)
                             : QStringLiteral("message %1").arg(i));
    };
    return record;
  };
  MergedDialog dialog(test::englishTexts(), loader, "long");
  dialog.resize(570, 725);
  dialog.show();
  QCoreApplication::processEvents();
  QListView* list = dialog.recordList();
  QScrollBar* bar = list->verticalScrollBar();
  EXPECT_EQ(list->model()->rowCount(), MergedDialog::kWindowRows);
  EXPECT_LE(made, MergedDialog::kWindowRows + 1);
  ASSERT_FALSE(recordsInView(dialog).isEmpty());
  EXPECT_EQ(recordsInView(dialog).first(), 0);

  const auto walk = [&](int direction) {
    QList<int> seen = recordsInView(dialog);
    for (int step = 0; step < 10 * kRecords; ++step) {
      const QList<int> before = recordsInView(dialog);
      bar->setValue(bar->value() + direction * bar->pageStep());
      QCoreApplication::processEvents();
      const QList<int> now = recordsInView(dialog);
      EXPECT_LE(list->model()->rowCount(), MergedDialog::kWindowRows + 1);
      EXPECT_LE(dialog.heldRowCount(), MergedDialog::kWindowRows + 1);
      if (now.isEmpty() || now == before) break;
      // One page on: what was in view meets what is in view now, no record skipped.
      if (direction > 0) {
        EXPECT_LE(now.first(), before.last() + 1);
        EXPECT_GE(now.first(), before.first());
        for (int record : now) if (record > seen.last()) seen << record;
      } else {
        EXPECT_GE(now.last(), before.first() - 1);
        EXPECT_LE(now.last(), before.last());
        for (auto it = now.crbegin(); it != now.crend(); ++it) if (*it < seen.first()) seen.prepend(*it);
      }
    }
    return seen;
  };
  const QList<int> down = walk(1);
  ASSERT_EQ(down.size(), kRecords);
  for (int i = 0; i < kRecords; ++i) ASSERT_EQ(down[i], i);
  const int rows = list->model()->rowCount();
  EXPECT_EQ(dialog.recordOfListRow(rows - 1), -1) << "the end mark closes the record";
  EXPECT_EQ(dialog.recordOfListRow(rows - 2), kRecords - 1);

  const QList<int> up = walk(-1);
  ASSERT_EQ(up.size(), kRecords);
  for (int i = 0; i < kRecords; ++i) ASSERT_EQ(up[i], i);
  EXPECT_EQ(recordsInView(dialog).first(), 0);

  // A row opens by its place in the record, wherever the window stands.
  dialog.openRow(kRecords - 1);
  EXPECT_TRUE(dialog.rowText(kRecords - 1).startsWith(QStringLiteral("message 1999")));
}

// Texts a sender or the forwarder may put into a record, of any length.
struct HostileRecord {
  QString megabyte;  // lines of words and emoji
  QString emoji;     // 50,000 emoji, no break
  QString lines;     // 10,000 short lines
  QString huge;      // one 1 MB word, for a name, a title, a file and a nested record
};

const HostileRecord& hostile() {
  static const HostileRecord texts = [] {
    HostileRecord t;
    while (t.megabyte.size() < (1 << 20)) t.megabyte += QStringLiteral("lorem ipsum \U0001F606 dolor sit amet\n");
    t.emoji = QStringLiteral("\U0001F606").repeated(50000);
    t.lines = QStringLiteral("a\n").repeated(10000);
    t.huge = QString(1 << 20, u'w');
    return t;
  }();
  return texts;
}

MergedRecord loadHostile(const std::string&) {
  const HostileRecord& t = hostile();
  MergedRecord record;
  record.title = t.huge;
  MergedRow nested = row(QStringLiteral("Ann"), QStringLiteral("1"), t.huge);
  nested.body = "inner";
  MergedRow file = row(QStringLiteral("Ann"), QStringLiteral("1"), t.huge);
  file.fileId = "F9";
  record.rows = {row(QStringLiteral("Ann"), QStringLiteral("1"), t.megabyte), row(t.huge, QStringLiteral("2"), t.emoji),
                 row(QStringLiteral("Cy"), QStringLiteral("3"), t.lines), nested, file,
                 row(QStringLiteral("Ann"), QStringLiteral("1"), QStringLiteral("short"))};
  return record;
}

// Each record lays out the prefix a bubble does, "Show more" opens its whole text in the reader,
// and copying it gives the whole text; names and the title are cut to a line's worth.
TEST(MergedDialog, HostileRecordsAreLaidOutWithinBoundsAndReadWhole) {
  const HostileRecord& t = hostile();
  MergedDialog dialog(test::englishTexts(), loadHostile, "top");
  dialog.resize(570, 725);
  dialog.show();
  QCoreApplication::processEvents();
  (void)dialog.grab();
  QListView* list = dialog.recordList();
  ASSERT_EQ(list->model()->rowCount(), 7);
  EXPECT_LE(dialog.windowTitle().size(), kLineTextLimit);
  EXPECT_TRUE(t.huge.startsWith(dialog.windowTitle()));
  EXPECT_EQ(dialog.width(), 570) << "the title widened the dialog";
  const auto* title = dialog.findChild<QLabel*>(QStringLiteral("mergedTitle"));
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(title->text().endsWith(QChar(0x2026)));
  EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->width());

  QStyleOptionViewItem option;
  option.initFrom(list);
  const QString texts[] = {t.megabyte, t.emoji, t.lines, t.huge, t.huge};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const QString shown = rowData(list, i, Qt::DisplayRole).toString();
    EXPECT_LE(shown.size(), MessageTextLabel::kShownTextLimit + 3);  // the blank header line and "…"
    EXPECT_LE(shown.count(u'\n'), MessageTextLabel::kShownLines);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
    EXPECT_LE(rowData(list, i, Qt::UserRole).toString().size(), kLineTextLimit);
    EXPECT_LE(rowData(list, i, Qt::AccessibleTextRole).toString().size(), MessageTextLabel::kShownTextLimit + 512);
    EXPECT_LT(list->itemDelegate()->sizeHint(option, list->model()->index(i, 0)).height(), 20000);
    EXPECT_TRUE(dialog.rowText(i) == texts[i]);

    list->setCurrentIndex(list->model()->index(i, 0));
    QApplication::clipboard()->clear();
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QApplication::clipboard()->text() == texts[i]) << "a row copies whole";
  }

  QList<MergedRow> activated;
  dialog.rowActivated = [&](const MergedRow& r) { activated << r; };
  const auto readers = [&dialog] { return dialog.findChildren<ZoomReadWindow*>(); };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    dialog.openRow(i);
    ASSERT_EQ(readers().size(), i + 1);
    ZoomReadWindow* reader = readers().last();
    EXPECT_TRUE(reader->isVisible());
    EXPECT_EQ(reader->windowTitle(), test::englishText("chat.zoom_read"));
    ASSERT_NE(reader->readerView(), nullptr);
    EXPECT_TRUE(reader->readerView()->sourceText() == texts[i]);
  }
  dialog.openRow(5);  // a short text: nothing to read further
  dialog.openRow(4);  // a file goes to the caller, not to the reader
  EXPECT_EQ(readers().size(), 3);
  ASSERT_EQ(activated.size(), 1);
  EXPECT_EQ(activated[0].fileId, "F9");
  EXPECT_EQ(rowData(list, 5, Qt::DisplayRole).toString(), QStringLiteral("\u00A0\nshort"));
}

}  // namespace
}  // namespace pellumo::desktop
