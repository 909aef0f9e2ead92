// The account's pending message reminders: kept in due order, stored as one JSON text, announced
// through `due` when their time comes. The text holds every reminder: it is made and stored a moment
// after a change, on a thread of its own, and a pending one is stored when the reminders go.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "desktop/chat/dialogs/message_reminder.h"

namespace pellumo::desktop {

class DeferredWrite;

class MessageReminders : public QObject {
  Q_OBJECT
 public:
  // How long after a change the list is stored.
  static constexpr int kWriteDelayMs = 1000;

  // `save` stores the list's text; it runs on the writing thread, never on this one.
  MessageReminders(std::function<std::string()> load, std::function<void(const std::string&)> save,
                   QObject* parent = nullptr, int writeDelayMs = kWriteDelayMs);
  ~MessageReminders() override;

  // False, and nothing changes, for an empty id, seq 0 or a time that is not in the future.
  bool add(const MessageReminder& reminder);
  bool remove(const QString& convId, quint64 seq);
  [[nodiscard]] QList<quint64> seqsFor(const QString& convId) const;
  [[nodiscard]] std::optional<MessageReminder> find(const QString& convId, quint64 seq) const;
  [[nodiscard]] const QList<MessageReminder>& all() const { return list_; }
  void setClock(std::function<qint64()> clock);
  // Milliseconds until the timer fires, -1 while it is stopped.
  [[nodiscard]] int msUntilCheck() const;
  // Stores a pending change now and waits until it is stored.
  void flush();
  // Texts handed to `save` so far.
  [[nodiscard]] int writes() const;

  // The stored text of a list, and its reading (entries that fail the checks are dropped).
  [[nodiscard]] static std::string serialize(const QList<MessageReminder>& list);
  [[nodiscard]] static QList<MessageReminder> parse(const std::string& text);

 signals:
  void due(pellumo::desktop::MessageReminder reminder);
  void changed();

 private:
  void commit();
  void reschedule();
  void fireDue();

  std::function<qint64()> clock_;
  QList<MessageReminder> list_;
  QTimer timer_;
  std::unique_ptr<DeferredWrite> write_;  // last: its pending write reads the list
};

}  // namespace pellumo::desktop
