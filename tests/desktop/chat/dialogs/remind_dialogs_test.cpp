// The remind dialog's presets and custom time, and the reminders list.
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

#include "desktop/chat/dialogs/message_reminders.h"
#include "desktop/chat/dialogs/remind_dialog.h"
#include "desktop/chat/dialogs/reminders_dialog.h"
#include "tests/support/english_texts.h"

namespace pellumo::desktop {
namespace {

// Local time, like the times the dialogs show; seconds default to 0.
QDateTime at(int y, int mo, int d, int h, int mi, int s = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)); }

TEST(RemindPresetTime, CountsFromTheOpeningTime) {
  struct Case {
    QDateTime now;
    int index;
    QDateTime due;
  };
  // Presets 0, 1 and 2 add 20 minutes, one hour and three hours; starting at 23:50, each of them
  // crosses midnight. Preset 3 is nine o'clock on the next day, and so is the index 7, here
  // rolling over into a new year.
  const Case cases[] = {
      {at(2026, 3, 4, 23, 50), 0, at(2026, 3, 5, 0, 10)},
      {at(2026, 3, 4, 23, 50), 1, at(2026, 3, 5, 0, 50)},
      {at(2026, 3, 4, 23, 50), 2, at(2026, 3, 5, 2, 50)},
      {at(2026, 3, 4, 23, 50), 3, at(2026, 3, 5, 9, 0)},
      {at(2026, 3, 4, 0, 30), 3, at(2026, 3, 5, 9, 0)},  // the following day, not this morning
      {at(2026, 12, 31, 8, 0), 7, at(2027, 1, 1, 9, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(remindPresetTime(c.index, c.now), c.due) << c.index;
}

TEST(RemindDialog, CustomTimeStartsAnHourAheadOnTheMinuteAndMustBeLater) {
  // The 42 seconds matter: an hour later is 11:15:42, and the editor must start at 11:15:00.
  const QDateTime now = at(2026, 3, 4, 10, 15, 42);
  RemindDialog dialog(test::englishTexts(), now);
  QDateTimeEdit* editor = dialog.customEditor();
  auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("primaryButton"));
  auto* hint = dialog.findChild<QLabel*>(QStringLiteral("hintText"));
  ASSERT_TRUE(ok && hint);
  EXPECT_EQ(editor->dateTime(), at(2026, 3, 4, 11, 15));
  EXPECT_TRUE(ok->isEnabled());
  // The dialog is never shown, so isVisible() would be false for every child; isHidden() tells
  // whether the label itself was hidden.
  EXPECT_TRUE(hint->isHidden());
  // 10:15:00 lies 42 seconds before the opening time and is refused, while 10:16:00 lies 18
  // seconds after it and is accepted.
  editor->setDateTime(at(2026, 3, 4, 10, 15));
  EXPECT_FALSE(dialog.customTimeValid());
  EXPECT_FALSE(ok->isEnabled());
  EXPECT_FALSE(hint->isHidden());
  editor->setDateTime(at(2026, 3, 4, 10, 16));
  EXPECT_TRUE(ok->isEnabled());
  ok->click();
  EXPECT_EQ(dialog.chosenMs(), at(2026, 3, 4, 10, 16).toMSecsSinceEpoch());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(RemindDialog, PresetAcceptsAndCancelChoosesNothing) {
  const QDateTime now = at(2026, 3, 4, 10, 0);
  RemindDialog dialog(test::englishTexts(), now);
  dialog.findChild<QPushButton*>(QStringLiteral("remindPreset2"))->click();
  EXPECT_EQ(dialog.chosenMs(), at(2026, 3, 4, 13, 0).toMSecsSinceEpoch());
  // A second dialog is needed because the first already holds a choice. A chosen time of 0 means
  // that nothing was picked.
  RemindDialog cancelled(test::englishTexts(), now);
  cancelled.reject();
  EXPECT_EQ(cancelled.chosenMs(), 0);
}

// Gives each test a reminder service of its own with a fixed clock.
class RemindersDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::englishTexts();
    service = std::make_unique<MessageReminders>(nullptr, nullptr);
    // This moment lies in November 2023, so the due times used below, in 2026 or 100 seconds after
    // it, are all still ahead.
    service->setClock([] { return qint64(1700000000000); });
    // Runs whatever was queued while the service was built, before a test looks at it.
    QCoreApplication::processEvents();
  }
  std::unique_ptr<MessageReminders> service;
};

TEST_F(RemindersDialogTest, RowsInDueOrderWithTitleTimeAndShortPreview) {
  const qint64 due = QDateTime(QDate(2026, 5, 6), QTime(7, 8)).toMSecsSinceEpoch();
  // The expected preview has 192 x's: the text is cut to 200 characters first, eight of them "  a
  // b ", and only then do the blanks shrink. Shrinking first would leave 196.
  const QString longText = QStringLiteral("  a   b ") + QString(300, QLatin1Char('x'));
  // Added out of order, with the middle due time first, so the order of the rows cannot come from
  // the order of adding.
  ASSERT_TRUE(service->add({QStringLiteral("g_1"), 2, longText, due + 60000}));
  ASSERT_TRUE(service->add({QStringLiteral("g_1"), 1, QStringLiteral("first"), due}));
  ASSERT_TRUE(service->add({QStringLiteral("s_1_2"), 3, QStringLiteral("no title"), due + 120000}));
  // The lookup knows only g_1; for s_1_2 it returns an empty title and the row falls back to the
  // id.
  RemindersDialog dialog(service.get(), test::englishTexts(),
                         [](const QString& id) { return id == QLatin1String("g_1") ? QStringLiteral("Team") : QString(); });
  const QStringList rows = dialog.rowTexts();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0], QStringLiteral("Team\n2026-05-06 07:08\nfirst"));
  EXPECT_EQ(rows[1], QStringLiteral("Team\n2026-05-06 07:09\na b ") + QString(192, QLatin1Char('x')));
  EXPECT_EQ(rows[2], QStringLiteral("s_1_2\n2026-05-06 07:10\nno title"));
  EXPECT_TRUE(dialog.placeholderText().isEmpty());

  QSignalSpy open(&dialog, &RemindersDialog::openRequested);
  // Row 1 is the reminder that was added first, with number 2. There is no row 7, so activating it
  // must emit nothing.
  dialog.activateRow(1);
  dialog.activateRow(7);
  ASSERT_EQ(open.size(), 1);
  EXPECT_EQ(open[0][0].toString(), QStringLiteral("g_1"));
  EXPECT_EQ(open[0][1].toULongLong(), 2u);
}

TEST_F(RemindersDialogTest, CancellingTheLastReminderShowsThePlaceholderAfterTheRebuild) {
  // The title lookup may be null, both here without rows and below with one.
  RemindersDialog empty(service.get(), test::englishTexts(), nullptr);
  EXPECT_EQ(empty.placeholderText(), test::englishTexts().tr(QStringLiteral("remind.list_empty")));
  ASSERT_TRUE(service->add({QStringLiteral("g_1"), 1, QStringLiteral("x"), 1700000100000}));
  RemindersDialog dialog(service.get(), test::englishTexts(), nullptr);
  ASSERT_EQ(dialog.rowTexts().size(), 1);
  // The service drops the reminder at once while the dialog's row lags behind, so the two are
  // checked on either side of processEvents().
  dialog.cancelRow(0);
  EXPECT_TRUE(service->all().isEmpty());
  EXPECT_EQ(dialog.rowTexts().size(), 1);  // rebuilt on the next turn, not inside the click
  QCoreApplication::processEvents();
  EXPECT_TRUE(dialog.rowTexts().isEmpty());
  EXPECT_FALSE(dialog.placeholderText().isEmpty());
}

}  // namespace
}  // namespace pellumo::desktop
