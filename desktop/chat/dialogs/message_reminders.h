// The account's pending message reminders: kept in due order, stored as one JSON text, announced
// through `due` when their time comes.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>

#include "desktop/chat/dialogs/message_reminder.h"

namespace pellumo::desktop {

class MessageReminders : public QObject {
  Q_OBJECT
 public:
  MessageReminders(std::function<std::string()> load, std::function<void(const std::string&)> save,
                   QObject* parent = nullptr);

  // False, and nothing changes, for an empty id, seq 0 or a time that is not in the future.
  bool add(const MessageReminder& reminder);
  bool remove(const QString& convId, quint64 seq);
  [[nodiscard]] QList<quint64> seqsFor(const QString& convId) const;
  [[nodiscard]] std::optional<MessageReminder> find(const QString& convId, quint64 seq) const;
  [[nodiscard]] const QList<MessageReminder>& all() const { return list_; }
  void setClock(std::function<qint64()> clock);
  // Milliseconds until the timer fires, -1 while it is stopped.
  [[nodiscard]] int msUntilCheck() const;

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

  std::function<void(const std::string&)> save_;
  std::function<qint64()> clock_;
  QList<MessageReminder> list_;
  QTimer timer_;
};

}  // namespace pellumo::desktop
