// The services of the groups and channels areas behind the binder's narrow interfaces, for the
// controller to plug in: group pins and mutes, a chat panel's channel information, and the REST
// calls on channel posts.
#pragma once

#include <QPointer>
#include <QString>

#include <functional>

#include "desktop/chat/binder/binder_services.h"

namespace pellumo::desktop {

class ApiClient;
class ChannelManager;
class GroupPins;
class I18n;
class TitleCache;

class GroupPinsAdapter : public GroupPinsService {
  Q_OBJECT
 public:
  GroupPinsAdapter(GroupPins* pins, const I18n& i18n, QObject* parent = nullptr);

  void ensureLoaded(const QString& convId) override;
  void refreshRole(const QString& convId) override;
  [[nodiscard]] QList<GroupPinEntry> pinEntries(const QString& convId) const override;
  [[nodiscard]] QSet<quint64> pins(const QString& convId) const override;
  [[nodiscard]] QList<GroupPinEntry> firstPins(const QString& convId, int limit) const override;
  [[nodiscard]] qsizetype pinCount(const QString& convId) const override;
  [[nodiscard]] bool isManager(const QString& convId) const override;
  [[nodiscard]] std::optional<GroupMuteState> muteState(const QString& convId, qint64 nowMs) const override;
  [[nodiscard]] QString muteHintText(const GroupMuteState& state) const override;
  [[nodiscard]] QString scrollNotice(const QString& convId) const override;
  [[nodiscard]] QString previewText(const QJsonObject& message, int maxChars) const override;
  void pin(const QString& convId, quint64 seq, CodeReply reply) override;
  void unpin(const QString& convId, quint64 seq, CodeReply reply) override;

  // The one-line preview of a pinned message (the favourites area's message preview); unset: the
  // message's "text" member, shortened.
  std::function<QString(const QJsonObject& message, int maxChars)> preview;

 private:
  QPointer<GroupPins> pins_;
  const I18n& i18n_;
};

// The channel information of one chat panel, loaded by a ChannelManager that lives with it.
class ChannelManagerSource : public ChannelInfoSource {
  Q_OBJECT
 public:
  ChannelManagerSource(ApiClient& api, const QString& convId, QObject* parent);

  [[nodiscard]] QString conversationId() const override { return convId_; }
  void load() override;
  [[nodiscard]] int myRole() const override;
  [[nodiscard]] QString discussionGroupName() const override;
  void joinDiscussion(JoinReply reply) override;

 private:
  QString convId_;
  ChannelManager* manager_;
};

// Creates a ChannelManagerSource per panel; null without a REST client.
[[nodiscard]] ChannelInfoFactory channelInfoFactory(ApiClient* api);
// Reactions, comment counts and the comments dialog over the REST client; empty without one.
[[nodiscard]] ChannelPostCalls channelPostCalls(ApiClient* api, const QString& selfId, TitleCache* titles,
                                                const I18n& i18n);

}  // namespace pellumo::desktop
