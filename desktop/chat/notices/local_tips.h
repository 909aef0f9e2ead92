// Tips kept on this device per conversation, in time order, in "local_tips.json" of the account's
// data folder. The file holds every conversation's tips: it is written a moment after a change, on
// a thread of its own, and a pending write lands when the tips go.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

#include "desktop/chat/notices/local_tip.h"

namespace pellumo::desktop {

class DeferredWrite;

class LocalTips : public QObject {
  Q_OBJECT

 public:
  // Tips kept per conversation after an add (the oldest go first).
  static constexpr int kMaxTipsPerConversation = 50;

  // `writeDelayMs`: how long after a change the file is written.
  explicit LocalTips(QObject* parent = nullptr, int writeDelayMs = kWriteDelayMs);
  ~LocalTips() override;

  // Remembers the path and replaces every tip with the file's; emits nothing. A write still
  // pending for the path before lands first.
  void load(const QString& path);
  // Writes every tip to the path a moment later, atomically, off this thread; nothing without a path.
  void save();
  // Writes a pending save now and waits for it; true when every write so far succeeded.
  [[nodiscard]] bool flush();
  // Saves handed to the writing thread so far.
  [[nodiscard]] int writes() const;
  // The new tip's id; empty, with nothing changed, for an empty conversation id or key, and empty
  // when the tip is older than the kept ones and dropped at once (then still saved and announced).
  QString add(const QString& convId, const QString& key, const QHash<QString, QString>& args, qint64 timeMs);
  void clearConversation(const QString& convId);
  [[nodiscard]] QList<LocalTip> forConversation(const QString& convId) const;

  [[nodiscard]] const QString& path() const { return path_; }

 signals:
  void changed(const QString& convId);

 private:
  static constexpr int kWriteDelayMs = 1000;

  const int writeDelayMs_;
  QString path_;
  QHash<QString, QList<LocalTip>> tips_;
  std::unique_ptr<DeferredWrite> write_;  // last: its pending write reads the tips
};

}  // namespace pellumo::desktop
