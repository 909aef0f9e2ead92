// One channel conversation's information record: loads it, keeps it current, performs every write.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

#include "desktop/channels/channel.h"

namespace pellumo::desktop {

class ApiClient;

class ChannelManager : public QObject {
  Q_OBJECT

 public:
  using Done = std::function<void(int code)>;
  using JoinDone = std::function<void(int code, const QString& status, const QString& groupId)>;
  using GroupsDone = std::function<void(int code, const QList<OwnedGroup>& groups)>;

  // `convId` must name a channel ("c_" and an id).
  ChannelManager(ApiClient& api, const QString& convId, QObject* parent = nullptr);

  [[nodiscard]] const Channel& channel() const { return channel_; }
  [[nodiscard]] const QString& convId() const { return convId_; }
  [[nodiscard]] const QString& channelId() const { return channelId_; }
  [[nodiscard]] ApiClient& api() const { return api_; }

  // Answers with one of changed, loadFailed or gone, or nothing when a newer record came first.
  void load();
  // Makes the replies of every request started so far too old to apply, then loads.
  void reload();
  // The common write: applies the channel the server answers with, or loads when none comes back.
  void mutate(const QByteArray& method, const QString& path, const QJsonObject& body, Done done);

  void setAvatarFileId(const QString& fileId, Done done);
  void updateInfo(const QString& field, const QString& value, Done done);
  void setSetting(const QString& key, bool value, Done done);
  void setDiscussionGroup(const QString& groupId, Done done);
  void unsubscribe(Done done);
  void deleteChannel(Done done);
  void joinDiscussion(JoinDone done);
  void loadOwnedGroups(GroupsDone done);

 signals:
  void changed();
  void loadFailed(int code);
  void gone();

 private:
  [[nodiscard]] QString path(const QString& tail = QString()) const;
  // A record of another channel is never applied.
  [[nodiscard]] bool isOwnRecord(const Channel& record) const { return record.id == channelId_; }

  ApiClient& api_;
  QString convId_;
  QString channelId_;
  Channel channel_;
  quint64 requestSeq_ = 0;
  quint64 appliedSeq_ = 0;
};

}  // namespace pellumo::desktop
