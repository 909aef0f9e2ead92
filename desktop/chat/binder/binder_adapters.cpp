/*
 * Puts the group pins object, channel managers and REST calls on channel posts behind the
 * interfaces the chat binder works with. GroupPinsAdapter forwards to a GroupPins it does not own,
 * while each ChannelManagerSource owns the manager that loads its channel. The two factory
 * functions return callables that can be stored and called later, so they hold the client through
 * a QPointer and test it on each call. Changes travel the other way by signals chained to signals,
 * so a listener needs to know just the interface.
 */
#include "desktop/chat/binder/binder_adapters.h"

#include <algorithm>

#include "desktop/channels/channel_manager.h"
#include "desktop/channels/comments_opener.h"
#include "desktop/channels/post_comments.h"
#include "desktop/channels/post_reactions.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/directory/title_cache.h"
#include "desktop/host/api_client.h"
#include "desktop/groups/group_pins.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

GroupPinsAdapter::GroupPinsAdapter(GroupPins* pins, const I18n& i18n, QObject* parent)
    : GroupPinsService(parent), pins_(pins), i18n_(i18n) {
  // A null service is accepted: nothing is connected and the methods below answer with empty
  // values.
  if (pins != nullptr) connect(pins, &GroupPins::changed, this, &GroupPinsService::changed);
}

void GroupPinsAdapter::ensureLoaded(const QString& convId) {
  if (pins_) pins_->ensureLoaded(convId);
}

void GroupPinsAdapter::refreshRole(const QString& convId) {
  if (pins_) pins_->refreshRole(convId);
}

QList<GroupPinEntry> GroupPinsAdapter::pinEntries(const QString& convId) const {
  QList<GroupPinEntry> out;
  if (!pins_) return out;
  for (const PinEntry& entry : pins_->pins(convId)) {
    out.append(GroupPinEntry{entry.seq, entry.pinnedBy, entry.pinnedMs, entry.message});
  }
  return out;
}

QList<GroupPinEntry> GroupPinsAdapter::firstPins(const QString& convId, int limit) const {
  QList<GroupPinEntry> out;
  if (!pins_) return out;
  const QList<PinEntry> all = pins_->pins(convId);
  // The smaller of the two bounds ends the loop: with 5 pins and a limit of 3 it copies indexes 0
  // to 2, and a limit of zero or less copies nothing.
  for (qsizetype i = 0; i < std::min<qsizetype>(all.size(), limit); ++i) {
    const PinEntry& entry = all.at(i);
    out.append(GroupPinEntry{entry.seq, entry.pinnedBy, entry.pinnedMs, entry.message});
  }
  return out;
}

// Counts the list itself, where the base class counts the set of sequence numbers, so no set has
// to be built for the number.
qsizetype GroupPinsAdapter::pinCount(const QString& convId) const { return pins_ ? pins_->pins(convId).size() : 0; }

QSet<quint64> GroupPinsAdapter::pins(const QString& convId) const {
  return pins_ ? pins_->pinnedSeqs(convId) : QSet<quint64>{};
}

bool GroupPinsAdapter::isManager(const QString& convId) const { return pins_ && pins_->isManager(convId); }

std::optional<GroupMuteState> GroupPinsAdapter::muteState(const QString& convId, qint64 nowMs) const {
  if (!pins_) return std::nullopt;
  const std::optional<MuteState> state = pins_->muteState(convId, nowMs);
  // An empty result stands for "not muted" as well as for a missing service; callers cannot tell
  // the two apart.
  if (!state) return std::nullopt;
  return GroupMuteState{state->muteAll, state->untilMs};
}

QString GroupPinsAdapter::muteHintText(const GroupMuteState& state) const {
  // The qualified name is needed because inside the class the member of the same name hides the
  // free function.
  return pellumo::desktop::muteHintText(i18n_, MuteState{state.muteAll, state.untilMs});
}

QString GroupPinsAdapter::scrollNotice(const QString& convId) const {
  return pins_ ? pins_->scrollNotice(convId) : QString();
}

QString GroupPinsAdapter::previewText(const QJsonObject& message, int maxChars) const {
  if (preview) return preview(message, maxChars);
  // simplified() turns line breaks and runs of spaces into single spaces, which keeps the preview
  // on one line. A missing or non-string "text" gives an empty preview.
  const QString text = message.value(QStringLiteral("text")).toString().simplified();
  return text.size() > maxChars ? text.left(maxChars) + QStringLiteral("…") : text;
}

void GroupPinsAdapter::pin(const QString& convId, quint64 seq, CodeReply reply) {
  if (!pins_) {
    // Without a service the reply runs at once, before pin() returns, so a caller must be ready
    // for it during the call. The binder shows -1 as a network error.
    if (reply) reply(-1);
    return;
  }
  pins_->pin(convId, seq, std::move(reply));
}

void GroupPinsAdapter::unpin(const QString& convId, quint64 seq, CodeReply reply) {
  if (!pins_) {
    if (reply) reply(-1);
    return;
  }
  pins_->unpin(convId, seq, std::move(reply));
}

// The manager is a child of this source, and the source a child of the given parent, so closing
// the panel frees both.
ChannelManagerSource::ChannelManagerSource(ApiClient& api, const QString& convId, QObject* parent)
    : ChannelInfoSource(parent), convId_(convId), manager_(new ChannelManager(api, convId, this)) {
  connect(manager_, &ChannelManager::changed, this, &ChannelInfoSource::changed);
}

void ChannelManagerSource::load() { manager_->load(); }

int ChannelManagerSource::myRole() const { return manager_->channel().myRole; }

QString ChannelManagerSource::discussionGroupName() const { return manager_->channel().discussionGroupName; }

void ChannelManagerSource::joinDiscussion(JoinReply reply) { manager_->joinDiscussion(std::move(reply)); }

ChannelInfoFactory channelInfoFactory(ApiClient* api) {
  if (api == nullptr) return {};
  // The factory may be kept longer than the client lives; the QPointer turns null then and the
  // factory returns null instead of a source.
  QPointer<ApiClient> client(api);
  return [client](const QString& convId, ChatPanel* panel) -> ChannelInfoSource* {
    if (!client) return nullptr;
    return new ChannelManagerSource(*client, convId, panel);
  };
}

ChannelPostCalls channelPostCalls(ApiClient* api, const QString& selfId, TitleCache* titles, const I18n& i18n) {
  ChannelPostCalls calls;
  if (api == nullptr) return calls;
  QPointer<ApiClient> client(api);
  QPointer<TitleCache> names(titles);
  calls.loadReactions = [client](const QString& channelId, const QList<quint64>& seqs, QObject* context,
                                 ChannelPostCalls::ReactionsReply reply) {
    // Once the client is gone the call does nothing and the reply never runs, so callers must not
    // wait on it to clear a busy state. The next two calls behave the same.
    if (client) loadPostReactions(*client, channelId, seqs, context, std::move(reply));
  };
  calls.loadCommentCounts = [client](const QString& channelId, const QList<quint64>& seqs, QObject* context,
                                     ChannelPostCalls::CountsReply reply) {
    if (client) loadCommentCounts(*client, channelId, seqs, context, std::move(reply));
  };
  calls.setReaction = [client](const QString& channelId, quint64 seq, const QString& emoji, QObject* context,
                               ChannelPostCalls::CodeReply reply) {
    if (client) setPostReaction(*client, channelId, seq, emoji, context, std::move(reply));
  };
  // Held as a plain pointer, unlike the client and the title cache: the I18n must outlive the
  // returned calls.
  const I18n* texts = &i18n;
  calls.openComments = [client, names, selfId, texts](ChatPanel* panel, const QString& channelId, quint64 seq,
                                                      std::function<void(quint64)> countChanged) -> QWidget* {
    if (!client) return nullptr;
    return openCommentsDialog(*client, channelId, seq, selfId, names.data(), *texts, panel, std::move(countChanged));
  };
  return calls;
}

}  // namespace pellumo::desktop
