/*
 * Shows one list row per pending reminder and turns clicks into requests to others. rebuild()
 * reads the full set from the service and replaces the old rows; the service's changed signal
 * triggers it again, so a cancel button just asks the service to remove an entry and leaves the
 * list alone. Each item carries its conversation id and sequence number under user roles, and
 * activateRow() reads them back to emit openRequested.
 */
#include "desktop/chat/dialogs/reminders_dialog.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

#include "desktop/chat/dialogs/message_reminders.h"
#include "desktop/ui/eliding_label.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

constexpr int kRowHeight = 68;
// Counted in UTF-16 units of the raw text, before whitespace is collapsed.
constexpr int kPreviewUnits = 200;

// Plain text keeps markup in a string from being rendered. The label lets mouse events through, so
// a click on it reaches the list and counts as a click on the row.
QLabel* plainLabel(const QString& text, const char* objectName, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(objectName));
  label->setTextFormat(Qt::PlainText);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

// A text from outside on one line: it ends in "…" where the row is too narrow for it.
ElidingLabel* elidingLabel(const QString& text, const char* objectName, QWidget* parent) {
  auto* label = new ElidingLabel(parent);
  label->setObjectName(QLatin1String(objectName));
  label->setFullText(text);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

}  // namespace

QString formatReminderTime(qint64 dueMs) {
  return QDateTime::fromMSecsSinceEpoch(dueMs).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

RemindersDialog::RemindersDialog(MessageReminders* reminders, const I18n& i18n,
                                 std::function<QString(const QString&)> titleOf, QWidget* parent)
    : QDialog(parent), reminders_(reminders), i18n_(i18n), titleOf_(std::move(titleOf)) {
  setObjectName(QStringLiteral("remindersDialog"));
  setWindowTitle(i18n_.tr(QStringLiteral("remind.notify_title")));
  resize(480, 560);
  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("conversationList"));
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setFocusPolicy(Qt::NoFocus);
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { activateRow(list_->row(item)); });
  placeholder_ = new QLabel(this);
  placeholder_->setObjectName(QStringLiteral("placeholder"));
  placeholder_->setAlignment(Qt::AlignCenter);
  placeholder_->setWordWrap(true);
  placeholder_->setTextFormat(Qt::PlainText);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 16, 24, 24);
  layout->addWidget(list_, 1);
  layout->addWidget(placeholder_, 1);
  // Queued, so that rebuild() runs after the code that caused the change has returned, not while a
  // cancel button is still inside its clicked signal and its row is being dropped.
  if (reminders_) connect(reminders_, &MessageReminders::changed, this, &RemindersDialog::rebuild, Qt::QueuedConnection);
  rebuild();
}

// Without a service the list counts as empty. Either the list or the placeholder is visible, not
// both.
void RemindersDialog::rebuild() {
  list_->clear();
  const QList<MessageReminder> all = reminders_ ? reminders_->all() : QList<MessageReminder>();
  for (const MessageReminder& r : all) addRow(r);
  const bool empty = all.isEmpty();
  list_->setVisible(!empty);
  placeholder_->setVisible(empty);
  placeholder_->setText(empty ? i18n_.tr(QStringLiteral("remind.list_empty")) : QString());
}

void RemindersDialog::addRow(const MessageReminder& r) {
  QString title = titleOf_ ? titleOf_(r.convId) : QString();
  // A conversation without a known title is shown by its id, so the row is not left nameless.
  if (title.isEmpty()) title = r.convId;
  const QString time = formatReminderTime(r.dueMs);
  // Cutting first bounds the work on a long message. simplified() then turns line breaks and runs
  // of spaces into single spaces, so the preview fits on one line and can be shorter than the
  // limit.
  const QString preview = r.text.left(kPreviewUnits).simplified();

  auto* item = new QListWidgetItem(list_);
  item->setData(Qt::UserRole + 1, r.convId);
  item->setData(Qt::UserRole + 2, qulonglong(r.seq));
  item->setData(Qt::AccessibleTextRole, title + QLatin1Char('\n') + time + QLatin1Char('\n') + preview);
  // Just the height is fixed; the zero width lets the row follow the list's width, and long texts
  // elide instead of widening it.
  item->setData(Qt::SizeHintRole, QSize(0, kRowHeight));

  auto* row = new QWidget;
  auto* line = new QHBoxLayout;
  line->setSpacing(8);
  line->addWidget(elidingLabel(title, "convTitle", row), 1);
  line->addWidget(plainLabel(time, "convTime", row));
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  column->addStretch();
  column->addLayout(line);
  auto* previewLabel = elidingLabel(preview, "convPreview", row);
  column->addWidget(previewLabel);
  column->addStretch();
  auto* cancel = new QPushButton(i18n_.tr(QStringLiteral("chat.remind_cancel")), row);
  cancel->setObjectName(QStringLiteral("linkButton"));
  cancel->setCursor(Qt::PointingHandCursor);
  // The click can come long after this call: the guarded pointer covers a service destroyed
  // earlier, and the id and number are copied because `r` belongs to a list that rebuild() drops
  // when it returns.
  const QPointer<MessageReminders> service(reminders_);
  const QString convId = r.convId;
  const quint64 seq = r.seq;
  connect(cancel, &QPushButton::clicked, this, [service, convId, seq] {
    if (service) service->remove(convId, seq);
  });
  auto* outer = new QHBoxLayout(row);
  outer->setContentsMargins(8, 0, 8, 0);
  outer->setSpacing(12);
  outer->addLayout(column, 1);
  outer->addWidget(cancel);
  // The list takes ownership of the row widget here; until then it has no parent.
  list_->setItemWidget(item, row);
}

void RemindersDialog::activateRow(int row) {
  const QListWidgetItem* item = list_->item(row);
  if (!item) return;
  emit openRequested(item->data(Qt::UserRole + 1).toString(), item->data(Qt::UserRole + 2).toULongLong());
}

// Clicks the row's own button, so the removal takes the same path as a user's click. A row out of
// range is ignored.
void RemindersDialog::cancelRow(int row) {
  QListWidgetItem* item = list_->item(row);
  if (!item) return;
  auto* button = list_->itemWidget(item) ? list_->itemWidget(item)->findChild<QPushButton*>() : nullptr;
  if (button) button->click();
}

QString RemindersDialog::placeholderText() const { return placeholder_->text(); }

QStringList RemindersDialog::rowTexts() const {
  QStringList texts;
  for (int i = 0; i < list_->count(); ++i) texts.append(list_->item(i)->data(Qt::AccessibleTextRole).toString());
  return texts;
}

}  // namespace pellumo::desktop
