// The forward target dialog and the send-files dialog.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "desktop/chat/dialogs/forward_dialog.h"
#include "core/util/format.h"
#include "desktop/chat/dialogs/send_files_dialog.h"
#include "desktop/ui/eliding_label.h"
#include "desktop/ui/plain_text_labels.h"
#include "tests/support/test_tmp.h"
#include "tests/support/english_texts.h"

namespace pellumo::desktop {
namespace {

// Tests pick targets by index, so the order matters. The ids and titles tell the two apart: "ali"
// stands in the titles Alice and Kalina News, but for Book club only in the id g_ali.
QList<ForwardTarget> someTargets() {
  return {{QStringLiteral("s_1_2"), QStringLiteral("Alice")},
          {QStringLiteral("g_ali"), QStringLiteral("Book club")},
          {QStringLiteral("c_5"), QStringLiteral("Kalina News")},
          {QStringLiteral("g_8"), QStringLiteral("Family")}};
}

TEST(FilterTargets, MatchesTitlesOnlyCaseInsensitively) {
  const QList<ForwardTarget> targets = someTargets();
  auto titles = [&](const QString& query) {
    QStringList out;
    for (const ForwardTarget& t : filterTargets(targets, query)) out << t.title;
    return out;
  };
  // Spaces around the query are dropped, so a query of nothing but spaces filters nothing and
  // keeps all four targets.
  EXPECT_EQ(titles(QStringLiteral("   ")).size(), 4);
  EXPECT_EQ(titles(QStringLiteral("ali")), (QStringList{QStringLiteral("Alice"), QStringLiteral("Kalina News")}));
  EXPECT_EQ(titles(QStringLiteral(" FAM ")), QStringList{QStringLiteral("Family")});
  // s_1 begins the id s_1_2 but stands in no title, so a match here would mean that ids are
  // searched.
  EXPECT_TRUE(titles(QStringLiteral("s_1")).isEmpty());
}

TEST(ForwardDialog, SearchClearsTheChoiceAndSendNeedsARow) {
  ForwardDialog dialog(test::englishTexts(), someTargets(), 3);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Forward to · 3 selected"));
  EXPECT_FALSE(dialog.isSendEnabled());
  dialog.selectRow(1);
  EXPECT_TRUE(dialog.isSendEnabled());
  // With no matching title the list is hidden and the chosen row is lost. Clearing the search
  // brings the four rows back but not the choice, so Send stays off until a row is picked again.
  dialog.searchField()->setText(QStringLiteral("zzz"));
  EXPECT_TRUE(dialog.shownTitles().isEmpty());
  EXPECT_FALSE(dialog.isSendEnabled());
  EXPECT_TRUE(dialog.targetList()->isHidden());
  dialog.searchField()->clear();
  EXPECT_EQ(dialog.shownTitles().size(), 4);
  EXPECT_FALSE(dialog.isSendEnabled());
  // Valid rows are 0 to 3. One below and one past the end must not count as a choice.
  dialog.selectRow(-1);
  dialog.selectRow(4);
  EXPECT_FALSE(dialog.isSendEnabled());
}

TEST(ForwardDialog, ChoosingAcceptsWithTheRowAndTheTrimmedNote) {
  ForwardDialog dialog(test::englishTexts(), someTargets(), 1);
  dialog.searchField()->setText(QStringLiteral("ali"));
  EXPECT_EQ(dialog.shownConvIds(), (QStringList{QStringLiteral("s_1_2"), QStringLiteral("c_5")}));
  dialog.setNote(QStringLiteral("  see this  "));
  // Rows count within the filtered list: row 1 is Kalina News here, though it is row 2 of all the
  // targets.
  dialog.chooseRow(1);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.chosenConvId(), QStringLiteral("c_5"));
  EXPECT_EQ(dialog.note(), QStringLiteral("see this"));
  ForwardDialog blank(test::englishTexts(), someTargets(), 1);
  blank.setNote(QString(600, QLatin1Char('x')));
  EXPECT_EQ(blank.note().size(), 500);
  blank.setNote(QStringLiteral("   "));
  EXPECT_TRUE(blank.note().isEmpty());
}

TEST(ForwardDialog, ChannelRowsCarryTheWideIcon) {
  ForwardDialog dialog(test::englishTexts(), someTargets(), 1);
  QListWidget* list = dialog.targetList();
  EXPECT_TRUE(list->item(0)->data(Qt::UserRole).value<QIcon>().isNull());
  const QIcon wide = list->item(2)->data(Qt::UserRole).value<QIcon>();
  ASSERT_FALSE(wide.isNull());
  // Cross-multiplying checks the ratio 46 to 28 at whatever scale the icon has: 92 by 56 gives
  // 2576 on both sides. An icon without sizes yields -1 by -1, so -28 against -46, and fails as
  // well.
  EXPECT_EQ(wide.availableSizes().value(0, QSize()).width() * 28, wide.availableSizes().value(0).height() * 46);
}

class SendFilesDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::englishTexts();
    // A folder of this run's own: cases that run at once in other processes write the same names.
    ASSERT_TRUE(scratch.isValid());
    dir = scratch.path();
  }
  // Returns the full path of the new file. The QFile closes as the function returns, so the bytes
  // are written out before a dialog asks for the size. EXPECT is used because ASSERT can't stand
  // in a function that returns a value.
  QString file(const QString& name, const QByteArray& content) {
    const QString path = dir + QLatin1Char('/') + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    return path;
  }
  // The X's become a unique suffix, and the folder is deleted with its files when the fixture is
  // destroyed.
  QTemporaryDir scratch{test::testTmpRoot() + QStringLiteral("/send-files-XXXXXX")};
  QString dir;
};

TEST_F(SendFilesDialogTest, RowsForThePastedPictureAndEachFile) {
  // Red at both ends, blue for x from 100 to 199. The middle square of a 300 by 100 picture is
  // exactly the blue band, while a square cut from the left edge would be red.
  QImage wide(300, 100, QImage::Format_RGB32);
  wide.fill(Qt::red);
  for (int x = 100; x < 200; ++x)
    for (int y = 0; y < 100; ++y) wide.setPixel(x, y, qRgb(0, 0, 255));
  const QString photo = dir + QStringLiteral("/wide.png");
  ASSERT_TRUE(wide.save(photo));
  const QString notes = file(QStringLiteral("notes.bin"), QByteArray(2048, 'a'));
  // The pasted picture takes row 0 and the files follow in the order given: wide.png in row 1,
  // notes.bin in row 2.
  SendFilesDialog dialog(QStringLiteral("Alice"), {photo, notes}, wide, test::englishTexts());
  QListWidget* list = dialog.fileList();
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->item(0)->text(), QStringLiteral("[Image]"));
  EXPECT_EQ(list->item(2)->text(), QStringLiteral("notes.bin\n") + QString::fromStdString(formatBytes(2048)));
  EXPECT_EQ(list->item(2)->data(Qt::ToolTipRole).toString(), plainToRichText(notes));  // never markup
  EXPECT_EQ(list->height(), 3 * 64 + 2);
  // The wide picture's thumbnail is its centre: blue.
  const QImage thumb = list->item(1)->icon().pixmap(QSize(48, 48)).toImage();
  EXPECT_EQ(QColor(thumb.pixel(thumb.width() / 2, thumb.height() / 2)), QColor(Qt::blue));
}

TEST_F(SendFilesDialogTest, ListHeightAndTitleFollowRowsAndLanguage) {
  SendFilesDialog empty(QStringLiteral("Team"), {}, QImage(), test::englishTexts());
  // An empty list still takes the height of one row: 64 + 2.
  EXPECT_EQ(empty.fileList()->height(), 66);
  QStringList seven;
  for (int i = 0; i < 7; ++i) seven << file(QStringLiteral("f%1.txt").arg(i), "x");
  // Eight files, the last of them not on disk. The height stops at five rows, 5 * 64 + 2 = 322,
  // and the missing file still gets a row, with a size of zero.
  SendFilesDialog many(QStringLiteral("Team"), seven << dir + QStringLiteral("/missing.txt"), QImage(), test::englishTexts());
  EXPECT_EQ(many.fileList()->height(), 322);
  EXPECT_TRUE(many.fileList()->item(7)->text().endsWith(QString::fromStdString(formatBytes(0))));
  auto* title = many.findChild<ElidingLabel*>(QStringLiteral("contactName"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->fullText(), QStringLiteral("Send to: Team"));
  // The full-width colon in Chinese and Japanese only.
  for (const char* language : {"zh-CN", "ja", "de"}) {
    I18n texts;
    ASSERT_TRUE(texts.load(QString::fromLatin1(language), QStringLiteral(":/i18n")));
    SendFilesDialog shown(QStringLiteral("Team"), {}, QImage(), texts);
    const QString title = shown.findChild<ElidingLabel*>(QStringLiteral("contactName"))->fullText();
    const bool cjk = QLatin1String(language) != QLatin1String("de");
    EXPECT_TRUE(title.endsWith(cjk ? QStringLiteral("\uFF1ATeam") : QStringLiteral(": Team"))) << language << ": " << title.toStdString();
  }
}

// A recipient's name at its 32 characters, in words or in one, in a title as large as a longer
// language makes it: the dialog keeps its width and the title ends in "…" within it.
TEST_F(SendFilesDialogTest, ALongRecipientEndsInAnEllipsisWithinTheDialog) {
  for (const char* name : {"CleopatraMarchettiLüdenscheidt_2", "Cleopatra Marchetti-Lüdenscheidt"}) {
    SendFilesDialog dialog(QString::fromUtf8(name), {}, QImage(), test::englishTexts());
    dialog.setStyleSheet(QStringLiteral("#contactName { font-size: 28px; }"));
    // The title is shortened to the width the layout gives it, so the dialog is shown and its
    // events are handled before text() is checked.
    dialog.show();
    QApplication::processEvents();
    auto* title = dialog.findChild<ElidingLabel*>(QStringLiteral("contactName"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(dialog.width(), 400);
    EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << title->text().toStdString();
    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->contentsRect().width()) << name;
    EXPECT_LE(title->geometry().right(), dialog.width()) << name;
  }
}

}  // namespace
}  // namespace pellumo::desktop
