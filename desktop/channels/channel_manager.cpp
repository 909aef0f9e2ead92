/*
 * Holds the record of one channel and talks to the server about it. Reads and the writes that go
 * through mutate() each take a number from requestSeq_, and appliedSeq_ keeps the number of the
 * newest record applied, so a late reply cannot replace newer data. Leaving, deleting, joining the
 * discussion and listing groups go straight to the API outside this numbering. Refusals found
 * before sending are reported through the callback at once, before the method returns. Once the
 * manager is destroyed, replies are dropped and their callbacks not called.
 */
#include "desktop/channels/channel_manager.h"

#include <QJsonDocument>
#include <QPointer>

#include "desktop/channels/channel_path.h"
#include "desktop/host/api_client.h"

namespace pellumo::desktop {

namespace {

// The first three are codes this class reports by its own judgement; kCodeGone is compared with
// what the server answers.
constexpr int kCodeNetwork = -1;
constexpr int kCodeInvalid = 1001;
constexpr int kCodeMalformed = 1003;
constexpr int kCodeGone = 4001;

}  // namespace

ChannelManager::ChannelManager(ApiClient& api, const QString& convId, QObject* parent)
    : QObject(parent), api_(api), convId_(convId), channelId_(channelIdFromConvId(convId)) {}

QString ChannelManager::path(const QString& tail) const { return channelPath(channelId_) + tail; }

void ChannelManager::load() {
  const quint64 seq = ++requestSeq_;
  QPointer<ChannelManager> self(this);
  api_.request("GET", path(), QByteArray(), [self, seq](const ApiResult& result) {
    // If this load took number 3 and a write with number 4 was applied first, the reply is dropped
    // here, errors included: a newer record makes its failure irrelevant.
    if (!self || self->appliedSeq_ >= seq) return;
    if (result.networkError) {
      emit self->loadFailed(kCodeNetwork);
      return;
    }
    // Tested before the general failure, as it has its own signal and must not also reach
    // loadFailed.
    if (result.code == kCodeGone) {
      emit self->gone();
      return;
    }
    if (result.code != 0) {
      emit self->loadFailed(result.code);
      return;
    }
    bool ok = false;
    Channel record = parseChannel(result.data, &ok);
    if (!ok || !self->isOwnRecord(record)) {
      emit self->loadFailed(kCodeMalformed);
      return;
    }
    // Number and record are both in place before changed() goes out, so slots that read channel()
    // see the new data.
    self->appliedSeq_ = seq;
    self->channel_ = std::move(record);
    emit self->changed();
  });
}

void ChannelManager::reload() {
  // With five requests started this sets 5, so replies 1 to 5 no longer apply, while load() takes
  // 6 and does. Raising it after load() would discard the new reply too.
  appliedSeq_ = requestSeq_;
  load();
}

// The number is taken when the write is sent, so records are ordered by when they were asked for
// and not by when they arrive.
void ChannelManager::mutate(const QByteArray& method, const QString& path, const QJsonObject& body, Done done) {
  const QByteArray bytes = body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
  const quint64 seq = ++requestSeq_;
  QPointer<ChannelManager> self(this);
  api_.request(method, path, bytes, [self, seq, done = std::move(done)](const ApiResult& result) {
    if (!self) return;
    if (!result.ok()) {
      if (done) done(result.resultCode());
      return;
    }
    bool ok = false;
    Channel record = parseChannel(result.data, &ok);
    if (ok && self->isOwnRecord(record)) {
      // A record that comes too late is dropped, yet the write itself succeeded and done still
      // gets 0.
      if (self->appliedSeq_ < seq) {
        self->appliedSeq_ = seq;
        self->channel_ = std::move(record);
        emit self->changed();
      }
    } else {
      // No record, or one naming another channel: read ours again.
      self->load();
    }
    // Runs after the record is applied and changed() is out, so the callback reads the new values.
    // After the fallback load() it runs before that load has answered.
    if (done) done(0);
  });
}

void ChannelManager::setAvatarFileId(const QString& fileId, Done done) {
  mutate("PATCH", path(), QJsonObject{{QStringLiteral("avatar_file_id"), fileId}}, std::move(done));
}

// The field name becomes the JSON key as it is. The same rules that the panel applies are checked
// again here, so a caller that skips them gets 1001 and nothing is sent.
void ChannelManager::updateInfo(const QString& field, const QString& value, Done done) {
  if (!validateChannelFields(field, value).isEmpty()) {
    if (done) done(kCodeInvalid);
    return;
  }
  mutate("PATCH", path(), QJsonObject{{field, value.trimmed()}}, std::move(done));
}

void ChannelManager::setSetting(const QString& key, bool value, Done done) {
  // The key goes straight into the request body, so only listed settings pass.
  if (!channelSettingKeys().contains(key)) {
    if (done) done(kCodeInvalid);
    return;
  }
  mutate("PUT", path(QStringLiteral("/settings")), QJsonObject{{key, value}}, std::move(done));
}

// Needs a role above 0. An empty id is sent as an empty value to remove the link; the body still
// has its key, so mutate() does not drop it.
void ChannelManager::setDiscussionGroup(const QString& groupId, Done done) {
  if (channel_.myRole <= 0) {
    if (done) done(kCodeInvalid);
    return;
  }
  mutate("PUT", path(QStringLiteral("/settings")), QJsonObject{{QStringLiteral("discussion_group_id"), groupId}},
         std::move(done));
}

// On success the record stays as it is, and the caller acts on the code alone.
void ChannelManager::unsubscribe(Done done) {
  if (!canUnsubscribeRole(channel_.myRole)) {
    if (done) done(kCodeInvalid);
    return;
  }
  QPointer<ChannelManager> self(this);
  api_.request("DELETE", path(QStringLiteral("/subscribe")), QByteArray(),
               [self, done = std::move(done)](const ApiResult& result) {
                 if (self && done) done(result.resultCode());
               });
}

void ChannelManager::deleteChannel(Done done) {
  if (channel_.myRole != kChannelRoleOwner) {
    if (done) done(kCodeInvalid);
    return;
  }
  QPointer<ChannelManager> self(this);
  api_.request("DELETE", path(), QByteArray(), [self, done = std::move(done)](const ApiResult& result) {
    if (self && done) done(result.resultCode());
  });
}

void ChannelManager::joinDiscussion(JoinDone done) {
  // Someone already known to be in the group is answered from the record, without a request.
  if (channel_.discussionJoined && !channel_.discussionGroupId.isEmpty()) {
    if (done) done(0, QStringLiteral("joined"), channel_.discussionGroupId);
    return;
  }
  QPointer<ChannelManager> self(this);
  api_.request("POST", path(QStringLiteral("/discussion/join")), QByteArrayLiteral("{}"),
               [self, done = std::move(done)](const ApiResult& result) {
                 if (!self) return;
                 if (!result.ok()) {
                   if (done) done(result.resultCode(), QString(), QString());
                   return;
                 }
                 const QJsonObject data = QJsonDocument::fromJson(result.data).object();
                 const QString status = data.value(QLatin1String("status")).toString();
                 QString groupId = channelJsonId(data.value(QLatin1String("group_id")));
                 // Only "joined" is remembered, which turns on the shortcut above. After any other
                 // status the next call asks the server again.
                 if (status == QLatin1String("joined")) self->channel_.discussionJoined = true;
                 // An answer without a group id falls back to the one in the record, which may be
                 // empty as well.
                 if (groupId.isEmpty()) groupId = self->channel_.discussionGroupId;
                 if (done) done(0, status, groupId);
               });
}

void ChannelManager::loadOwnedGroups(GroupsDone done) {
  QPointer<ChannelManager> self(this);
  // A list of any length is read where the answer is decoded, off the GUI thread when it is large.
  api_.requestRead<QList<OwnedGroup>>(
      "GET", QStringLiteral("/v1/groups/mine"), QByteArray(), {},
      [](const ApiResult& result) { return parseOwnedGroups(result.data); },
      [self, done = std::move(done)](const ApiResult& result, const QList<OwnedGroup>& groups) {
        if (!self || !done) return;
        if (!result.ok()) {
          done(result.resultCode(), {});
          return;
        }
        done(0, groups);
      });
}

}  // namespace pellumo::desktop
