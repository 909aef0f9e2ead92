// Tips kept on this device per conversation, in time order, in "local_tips.json" of the account's
// data folder.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include "desktop/chat/notices/local_tip.h"

namespace pellumo::desktop {

class LocalTips : public QObject {
  Q_OBJECT

 public:
  // Tips kept per conversation after an add (the oldest go first).
  static constexpr int kMaxTipsPerConversation = 50;

  explicit LocalTips(QObject* parent = nullptr);
  ~LocalTips() override;

  // Remembers the path and replaces every tip with the file's; emits nothing.
  void load(const QString& path);
  // Writes every tip to the path, atomically; nothing without a path.
  void save() const;
  // The new tip's id; empty, with nothing changed, for an empty conversation id or key, and empty
  // when the tip is older than the kept ones and dropped at once (then still saved and announced).
  QString add(const QString& convId, const QString& key, const QHash<QString, QString>& args, qint64 timeMs);
  void clearConversation(const QString& convId);
  [[nodiscard]] QList<LocalTip> forConversation(const QString& convId) const;

  [[nodiscard]] const QString& path() const { return path_; }

 signals:
  void changed(const QString& convId);

 private:
  QString path_;
  QHash<QString, QList<LocalTip>> tips_;
};

}  // namespace pellumo::desktop
