/*
 * Keeps reminders sorted by due time and runs one single-shot timer for the first of them. A
 * change goes through commit(), which marks the list for storing, sets the timer again and emits
 * changed(). When the timer runs out, fireDue() takes the due entries off the front, commits the
 * shorter list and then emits due() for each. Stored text is read in the constructor through
 * parse(), which accepts what serialize() writes.
 */
#include "desktop/chat/dialogs/message_reminders.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>
#include <utility>

#include "desktop/host/deferred_write.h"

namespace pellumo::desktop {

namespace {

// Even a reminder hours away re-reads the clock this often, so a changed system time is noticed.
constexpr qint64 kMaxTimerMs = 60000;

// The rule for entries read from storage: parse() turns an unreadable number into 0, which fails
// here.
bool isKeepable(const MessageReminder& r) { return !r.convId.isEmpty() && r.seq != 0 && r.dueMs > 0; }

bool dueEarlier(const MessageReminder& a, const MessageReminder& b) { return a.dueMs < b.dueMs; }

void sortByDue(QList<MessageReminder>& list) { std::stable_sort(list.begin(), list.end(), dueEarlier); }

}  // namespace

MessageReminders::MessageReminders(std::function<std::string()> load, std::function<void(const std::string&)> save,
                                   QObject* parent, int writeDelayMs)
    : QObject(parent), clock_([] { return QDateTime::currentMSecsSinceEpoch(); }) {
  qRegisterMetaType<MessageReminder>();
  if (save) {
    // The list is copied as it is handed over: its entries stay shared with the ones kept here.
    write_ = std::make_unique<DeferredWrite>(
        QStringLiteral("reminders"),
        [this]() -> DeferredWrite::Text {
          return [list = list_] { return QByteArray::fromStdString(serialize(list)); };
        },
        [save = std::move(save)](const QByteArray& text) {
          save(text.toStdString());
          return true;
        },
        writeDelayMs);
  }
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &MessageReminders::fireDue);
  // Loading doesn't commit, so it stores nothing and emits nothing. The timer first starts in the
  // fireDue() queued below, unless a change or setClock() starts it sooner.
  if (load) list_ = parse(load());
  // Reminders that fell due while the program was closed fire on the first event-loop turn.
  QMetaObject::invokeMethod(this, &MessageReminders::fireDue, Qt::QueuedConnection);
}

// The checks come before remove(), so a refused reminder leaves an earlier one for the same
// message in place. A due time equal to the clock is refused too.
bool MessageReminders::add(const MessageReminder& reminder) {
  if (reminder.convId.isEmpty() || reminder.seq == 0) return false;
  if (clock_() >= reminder.dueMs) return false;
  remove(reminder.convId, reminder.seq);
  // After every reminder due at the same time.
  list_.insert(std::upper_bound(list_.begin(), list_.end(), reminder, dueEarlier), reminder);
  commit();
  return true;
}

bool MessageReminders::remove(const QString& convId, quint64 seq) {
  for (qsizetype i = 0; i < list_.size(); ++i) {
    if (list_[i].convId != convId || list_[i].seq != seq) continue;
    list_.removeAt(i);
    commit();
    return true;
  }
  return false;
}

QList<quint64> MessageReminders::seqsFor(const QString& convId) const {
  QList<quint64> seqs;
  for (const MessageReminder& r : list_) {
    if (r.convId == convId) seqs.append(r.seq);
  }
  return seqs;
}

std::optional<MessageReminder> MessageReminders::find(const QString& convId, quint64 seq) const {
  for (const MessageReminder& r : list_) {
    if (r.convId == convId && r.seq == seq) return r;
  }
  return std::nullopt;
}

// The running delay was worked out from the old clock, so it is set again at once.
void MessageReminders::setClock(std::function<qint64()> clock) {
  clock_ = std::move(clock);
  reschedule();
}

// This is the time to the next look at the clock, at most 60000 ms, which may come well before the
// next reminder is due.
int MessageReminders::msUntilCheck() const { return timer_.isActive() ? timer_.remainingTime() : -1; }

void MessageReminders::flush() {
  if (write_) (void)write_->flush();
}

int MessageReminders::writes() const { return write_ ? write_->handed() : 0; }

std::string MessageReminders::serialize(const QList<MessageReminder>& list) {
  QJsonArray array;
  for (const MessageReminder& r : list) {
    QJsonObject entry;
    entry.insert(QStringLiteral("conv_id"), r.convId);
    // Both 64-bit values go in as strings, since JSON numbers are commonly read as doubles, exact
    // only up to 2^53.
    entry.insert(QStringLiteral("due_ms"), QString::number(r.dueMs));
    entry.insert(QStringLiteral("seq"), QString::number(r.seq));
    entry.insert(QStringLiteral("text"), r.text);
    array.append(entry);
  }
  return QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}

QList<MessageReminder> MessageReminders::parse(const std::string& text) {
  QList<MessageReminder> list;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text));
  if (!doc.isArray()) return list;
  for (const QJsonValue& value : doc.array()) {
    const QJsonObject o = value.toObject();
    MessageReminder r;
    r.convId = o.value(QStringLiteral("conv_id")).toString();
    r.text = o.value(QStringLiteral("text")).toString();
    bool ok = false;
    const QJsonValue seq = o.value(QStringLiteral("seq"));
    if (seq.isString()) r.seq = seq.toString().toULongLong(&ok, 10);
    if (!ok) r.seq = 0;
    ok = false;
    const QJsonValue due = o.value(QStringLiteral("due_ms"));
    if (due.isString()) r.dueMs = due.toString().toLongLong(&ok, 10);
    if (!ok) r.dueMs = 0;
    if (isKeepable(r)) list.append(r);
  }
  sortByDue(list);
  return list;
}

// Defined here, where DeferredWrite is a complete type: the unique_ptr needs that to delete it.
MessageReminders::~MessageReminders() = default;

// The list stays in due order: each change keeps it so.
void MessageReminders::commit() {
  if (write_) write_->changed();
  reschedule();
  emit changed();
}

void MessageReminders::reschedule() {
  if (list_.isEmpty()) {
    timer_.stop();
    return;
  }
  // Clamped both ways: due in 5 hours waits 60000 ms, due in 2500 ms waits 2500, and overdue waits
  // 0, which still fires from the event loop. The upper bound also keeps the cast to int in range.
  const qint64 delay = std::clamp<qint64>(list_.first().dueMs - clock_(), 0, kMaxTimerMs);
  timer_.start(int(delay));
}

void MessageReminders::fireDue() {
  const qint64 now = clock_();
  QList<MessageReminder> fired;
  while (!list_.isEmpty() && list_.first().dueMs <= now) fired.append(list_.takeFirst());
  // The timer may have run out at the 60000 ms limit with the first reminder still ahead, so wait
  // again.
  if (fired.isEmpty()) {
    reschedule();
    return;
  }
  // Due entries leave the list before due() goes out, so a handler sees the list without them and
  // may add the same message again.
  commit();
  const QPointer<MessageReminders> self(this);
  for (const MessageReminder& r : fired) {
    if (self.isNull()) return;  // a handler tore the account down
    emit due(r);
  }
}

}  // namespace pellumo::desktop
