// Setting and cancelling message reminders from a panel's message menu, and the panels' marks
// that choose between the two menu entries.
#include <QPointer>

#include "core/models/conv_preview.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/dialogs/message_reminders.h"
#include "desktop/chat/dialogs/remind_dialog.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

// Sets or cancels a reminder for one stored message and keeps the live panels' marks in step with
// the reminder service. A change in the service, or a change of service, redraws the marks from
// the sequences it holds for each panel's conversation.
constexpr int kReminderTextMax = 60;

}  // namespace

void ChatBinder::setReminders(MessageReminders* reminders) {
  if (reminders_) disconnect(reminders_, nullptr, this, nullptr);
  reminders_ = reminders;
  // Runs before the null check so that taking the service away also clears the marks already
  // shown.
  for (ChatPanel* panel : livePanels()) showReminderMarks(panel);
  if (reminders == nullptr) return;
  connect(reminders, &MessageReminders::changed, this, [this] {
    for (ChatPanel* panel : livePanels()) showReminderMarks(panel);
  });
}

void ChatBinder::showReminderMarks(ChatPanel* panel) {
  if (panel == nullptr) return;
  MessageListView* list = panel->messageList();
  if (!reminders_) {
    list->setReminderSeqs(false, {});
    return;
  }
  const QList<quint64> seqs = reminders_->seqsFor(panel->conversationId());
  list->setReminderSeqs(true, QSet<quint64>(seqs.begin(), seqs.end()));
}

void ChatBinder::onRemindRequested(ChatPanel* panel, const QString& key, bool remind) {
  if (panel == nullptr || !reminders_) return;
  const QString convId = panel->conversationId();
  const std::optional<StoredMessage> stored = storedByKey(convId, key);
  if (!stored || stored->seq == 0) return;

  if (!remind) {
    reminders_->remove(convId, stored->seq);
    panel->showToast(i18n_.tr(QStringLiteral("remind.canceled")));
    return;
  }

  const QDateTime now = remindNow ? remindNow() : QDateTime::currentDateTime();
  QPointer<ChatBinder> self(this);
  QPointer<ChatPanel> weakPanel(panel);
  qint64 due = 0;
  {
    RemindDialog dialog(i18n_, now, panel);
    dialog.exec();
    due = dialog.chosenMs();
  }
  // The dialog ran its own event loop, so what was checked before it is checked again; self comes
  // first because reminders_ is read through it. A due time of zero or less ends here without a
  // toast.
  if (!self || !weakPanel || !reminders_ || due <= 0) return;

  const QString storedText = QString::fromStdString(stored->text);
  const char* previewKey = previewKeyForType(stored->type);
  // The stored text fills both placeholders, whichever of them the preview wording uses.
  QString text = previewKey != nullptr && *previewKey != '\0'
                     ? i18n_.tr(QString::fromLatin1(previewKey),
                                {{QStringLiteral("name"), storedText}, {QStringLiteral("title"), storedText}})
                     : storedText;
  // Whitespace is collapsed before the cut, so line breaks and runs of spaces do not use up the 60
  // characters.
  text = text.simplified().left(kReminderTextMax);

  if (!reminders_->add(MessageReminder{convId, stored->seq, text, due})) {
    weakPanel->showToast(i18n_.tr(QStringLiteral("remind.past")));
    return;
  }
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(due);
  // Without the hook the date is read anew, since the dialog may have stayed open past midnight. A
  // reminder due today shows as 09:30, one on 5 March as 03-05 09:30.
  const QDate today = remindNow ? now.date() : QDate::currentDate();
  const QString format = at.date() == today ? QStringLiteral("HH:mm") : QStringLiteral("MM-dd HH:mm");
  weakPanel->showToast(i18n_.tr(QStringLiteral("remind.set_done"), {{QStringLiteral("time"), at.toString(format)}}));
}

}  // namespace pellumo::desktop
