// Setting and cancelling reminders from the message menu, with a fixed clock, and the panels'
// reminder marks across conversation switches.
#include <QApplication>
#include <QTimer>

#include "desktop/chat/dialogs/message_reminders.h"
#include "desktop/chat/dialogs/remind_dialog.h"
#include "tests/desktop/chat/binder/binder_test_support.h"

namespace pellumo::desktop::test {
namespace {

// Connects a reminder service to the binder and works it through the list's remind signal. A test
// queues the dialog's answer, emits the request and then reads the stored reminder, the toast and
// the list's marks. Both the dialog's time and the service's time come from the fixture, so due
// times can be worked out exactly.
class ChatBinderReminders : public BinderTest {
 public:
  void SetUp() override {
    BinderTest::SetUp();
    now = QDateTime(QDate(2026, 6, 1), QTime(14, 0));
    reminders = std::make_unique<MessageReminders>([] { return std::string(); }, [this](const std::string& text) {
      saved = text;
    });
    // The service and the binder have separate clocks. Setting `remindersNow` moves only the
    // service ahead; while it is invalid both follow `now`. The lambdas read the members on each
    // call, so a test may change them at any time.
    reminders->setClock([this] { return remindersNow.isValid() ? remindersNow.toMSecsSinceEpoch() : now.toMSecsSinceEpoch(); });
    binder->remindNow = [this] { return now; };
    binder->setReminders(reminders.get());
  }

  void TearDown() override {
    // The binder was given a raw pointer, so it has to let go of the service before reset()
    // destroys it.
    binder->setReminders(nullptr);
    reminders.reset();
    BinderTest::TearDown();
  }

  // Answers the next remind dialog with a preset (-1 cancels it).
  void answerDialogWith(int preset) {
    // Must be called before the request is emitted: the signal returns only when the dialog is
    // finished, and the zero timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, [preset] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<RemindDialog*>(widget);
        // Other top-level widgets, such as the panel's window, and remind dialogs that are hidden
        // are passed over.
        if (dialog == nullptr || !dialog->isVisible()) continue;
        if (preset < 0) {
          dialog->reject();
        } else {
          dialog->choosePreset(preset);
        }
        return;
      }
    });
  }

  [[nodiscard]] QSet<quint64> marks() { return list().reminderSeqs; }

  QDateTime now;
  QDateTime remindersNow;  // invalid: the same as `now`
  std::string saved;
  std::unique_ptr<MessageReminders> reminders;
};

TEST_F(ChatBinderReminders, PresetAddsTheReminderAndSaysWhen) {
  stored(kChat, 1, QStringLiteral("200"), QStringLiteral("  lunch \n at   noon  "));
  binder->show(kChat, panel.get());
  EXPECT_TRUE(list().remindersEnabled);
  EXPECT_TRUE(marks().isEmpty());

  answerDialogWith(1);  // in one hour
  emit list().remindRequested(QStringLiteral("c1"), true);

  const std::optional<MessageReminder> added = reminders->find(kChat, 1);
  ASSERT_TRUE(added.has_value());
  // Line breaks and runs of spaces shrink to one space and the ends are trimmed.
  EXPECT_EQ(added->text, QStringLiteral("lunch at noon"));
  EXPECT_EQ(added->dueMs, now.addSecs(3600).toMSecsSinceEpoch());
  // 14:00 plus one hour falls on the same day, so the toast gives the time alone.
  EXPECT_EQ(panel->toastText(), i18n.tr(QStringLiteral("remind.set_done"), {{QStringLiteral("time"), QStringLiteral("15:00")}}));
  EXPECT_EQ(marks(), QSet<quint64>{1});
}

TEST_F(ChatBinderReminders, OtherDayShowsMonthAndDayAndLongTextsAreCut) {
  stored(kChat, 1, QStringLiteral("200"), QString(80, QLatin1Char('x')));
  binder->show(kChat, panel.get());
  // The clock stands at June 1, so this choice falls on another day and the toast needs the date:
  // "06-02 09:00".
  answerDialogWith(3);  // tomorrow at 09:00
  emit list().remindRequested(QStringLiteral("c1"), true);

  ASSERT_TRUE(reminders->find(kChat, 1).has_value());
  // The stored text stops at 60 of the 80 characters.
  EXPECT_EQ(reminders->find(kChat, 1)->text, QString(60, QLatin1Char('x')));
  EXPECT_EQ(panel->toastText(),
            i18n.tr(QStringLiteral("remind.set_done"), {{QStringLiteral("time"), QStringLiteral("06-02 09:00")}}));
}

TEST_F(ChatBinderReminders, TimeThatPassedWhileChoosingAddsNothing) {
  stored(kChat, 1, QStringLiteral("200"), QStringLiteral("hello"));
  binder->show(kChat, panel.get());
  // The dialog offers 14:20, counted from 14:00, while the service already has 14:30 and refuses a
  // time that is past.
  remindersNow = now.addSecs(30 * 60);  // the dialog stayed open for half an hour
  answerDialogWith(0);                  // 20 minutes after it opened
  emit list().remindRequested(QStringLiteral("c1"), true);

  EXPECT_FALSE(reminders->find(kChat, 1).has_value());
  EXPECT_EQ(panel->toastText(), i18n.tr(QStringLiteral("remind.past")));
  EXPECT_TRUE(marks().isEmpty());
}

TEST_F(ChatBinderReminders, CancelledDialogChangesNothing) {
  stored(kChat, 1, QStringLiteral("200"), QStringLiteral("hello"));
  binder->show(kChat, panel.get());
  answerDialogWith(-1);
  emit list().remindRequested(QStringLiteral("c1"), true);
  EXPECT_TRUE(reminders->all().isEmpty());
  EXPECT_EQ(panel->toastText(), QString());
}

TEST_F(ChatBinderReminders, CancelRemovesTheReminderAndItsMark) {
  stored(kChat, 1, QStringLiteral("200"), QStringLiteral("hello"));
  // Added before the conversation is shown, so the mark has to come from show() reading the
  // service.
  ASSERT_TRUE(reminders->add({kChat, 1, QStringLiteral("hello"), now.addSecs(600).toMSecsSinceEpoch()}));
  binder->show(kChat, panel.get());
  EXPECT_EQ(marks(), QSet<quint64>{1});

  // `false` asks to cancel. No dialog opens for that, so no answer is queued.
  emit list().remindRequested(QStringLiteral("c1"), false);
  EXPECT_TRUE(reminders->all().isEmpty());
  EXPECT_EQ(panel->toastText(), i18n.tr(QStringLiteral("remind.canceled")));
  EXPECT_TRUE(marks().isEmpty());
}

TEST_F(ChatBinderReminders, SwitchingConversationsShowsTheNewConversationsMarks) {
  stored(kChat, 1, QStringLiteral("200"), QStringLiteral("one"));
  // The seqs 1 and 4 differ, so marks left over from the first conversation would be noticed.
  stored(kGroupChat, 4, QStringLiteral("200"), QStringLiteral("four"));
  ASSERT_TRUE(reminders->add({kChat, 1, QStringLiteral("one"), now.addSecs(600).toMSecsSinceEpoch()}));
  ASSERT_TRUE(reminders->add({kGroupChat, 4, QStringLiteral("four"), now.addSecs(600).toMSecsSinceEpoch()}));

  binder->show(kChat, panel.get());
  EXPECT_EQ(marks(), QSet<quint64>{1});
  binder->show(kGroupChat, panel.get());
  EXPECT_EQ(marks(), QSet<quint64>{4});
}

TEST_F(ChatBinderReminders, WithoutTheServiceRemindersAreOffAndRequestsDoNothing) {
  stored(kChat, 1, QStringLiteral("200"), QStringLiteral("hello"));
  binder->show(kChat, panel.get());
  // Taken away after show(), so a panel already open has to switch its reminders off too.
  binder->setReminders(nullptr);
  EXPECT_FALSE(list().remindersEnabled);
  emit list().remindRequested(QStringLiteral("c1"), false);
  EXPECT_EQ(panel->toastText(), QString());
}

}  // namespace
}  // namespace pellumo::desktop::test
