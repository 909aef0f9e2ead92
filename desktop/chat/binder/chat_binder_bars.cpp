// The bars above the list (pins, group notice, group call), the send-blocked text of groups and
// channels, and the channel parts: information, discussion group, post reactions and comments.
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <limits>

#include "desktop/chat/actions/chat_panel_parts.h"
#include "desktop/chat/actions/notice_bar.h"
#include "desktop/chat/actions/pin_bar.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/directory/title_cache.h"
#include "desktop/host/api_client.h"
#include "desktop/host/server_time.h"
#include "desktop/host/text_bounds.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

// Compared with what convKindOf returns. Pins, mutes and call bars apply to groups; for a channel
// the refresh only leaves the blocked text alone.
constexpr int kConvGroup = 2;
constexpr int kConvChannel = 3;
constexpr int kPinPreviewChars = 80;
// Added to the time a mute has left, so the recheck falls after its end and not on the edge:
// 10,000 ms left gives a timer of 10,500 ms.
constexpr qint64 kMuteRecheckMs = 500;

// The empty result doubles as "not a channel", which callers test before asking for anything:
// "c_42" gives "42", "g_42" gives an empty string.
QString channelIdOf(const QString& convId) {
  return convId.startsWith(QLatin1String("c_")) ? convId.mid(2) : QString();
}

// The token tables are shared by all panels, and two channels can use the same sequence, so the
// conversation is part of the key: "c_42" and 7 give "c_42:7".
QString postKey(const QString& convId, quint64 seq) { return convId + QLatin1Char(':') + QString::number(seq); }

// The part of an answer newer than what each post last received; records the token per post.
template <typename Value>
QHash<quint64, Value> dropStalePosts(const QString& convId, quint64 token, const QHash<quint64, Value>& answer,
                                     QHash<QString, quint64>& tokens) {
  QHash<quint64, Value> fresh;
  for (auto it = answer.constBegin(); it != answer.constEnd(); ++it) {
    const QString key = postKey(convId, it.key());
    // Judged post by post, not per answer. If request 5 covers posts 1 to 3 and request 6 only
    // post 2, and 6 answers first, the late answer to 5 still delivers posts 1 and 3 but not 2.
    if (tokens.value(key, 0) > token) continue;
    tokens.insert(key, token);
    fresh.insert(it.key(), it.value());
  }
  return fresh;
}

void clearBars(ChatPanel* panel) {
  const ChatPanelParts parts = chatPanelParts(panel);
  if (parts.pinBar != nullptr) parts.pinBar->setPins({}, false);
  if (parts.noticeBar != nullptr) parts.noticeBar->setNotice(QString());
  // The list keeps its own pin state, so it is reset along with the bars; otherwise rows would
  // keep the pins and pin rights set earlier.
  panel->messageList()->setPinState(false, {});
}

}  // namespace

// ---- Group pins, notice and calls ----

void ChatBinder::setGroupPins(GroupPinsService* pins) {
  // Without this a replaced service would go on refreshing panels, and setting the same one twice
  // would run each refresh twice.
  if (groupPins_) disconnect(groupPins_, nullptr, this, nullptr);
  groupPins_ = pins;
  if (pins == nullptr) return;
  connect(pins, &GroupPinsService::changed, this, [this](const QString& convId) {
    for (ChatPanel* panel : panelsShowing(convId)) refreshPinsAndNotice(panel);
  });
}

void ChatBinder::setGroupCalls(GroupCallsService* calls) {
  if (groupCalls_) disconnect(groupCalls_, nullptr, this, nullptr);
  groupCalls_ = calls;
  if (calls == nullptr) return;
  connect(calls, &GroupCallsService::groupChanged, this, [this](const QString& groupId) {
    // An empty group id means the change may concern any group, so every live panel is refreshed.
    const QList<ChatPanel*> panels =
        groupId.isEmpty() ? livePanels() : panelsShowing(QStringLiteral("g_") + groupId);
    for (ChatPanel* panel : panels) refreshCallBar(panel);
  });
  // Whether a bar offers to join depends on the current call, so a change of it can alter the bars
  // of other groups too.
  connect(calls, &GroupCallsService::currentChanged, this, [this] {
    for (ChatPanel* panel : livePanels()) refreshCallBar(panel);
  });
}

// Only the outcome is reported here, as a toast. The bar is redrawn by refreshPinsAndNotice when
// the pin service emits changed.
void ChatBinder::setPinned(ChatPanel* panel, quint64 seq, bool pin) {
  if (panel == nullptr || !groupPins_) return;
  const QString convId = panel->conversationId();
  if (convKindOf(convId) != kConvGroup) return;
  // The reply can arrive after the binder or the panel is gone, so both are held weakly and
  // checked first.
  QPointer<ChatBinder> self(this);
  QPointer<ChatPanel> weak(panel);
  auto reply = [self, weak, pin](int code) {
    if (!self || !weak) return;
    if (code == 0) {
      weak->showToast(self->i18n_.tr(pin ? QStringLiteral("chat.pinned") : QStringLiteral("chat.unpinned")));
    } else if (code == 1001 && pin) {
      weak->showToast(self->i18n_.tr(QStringLiteral("chat.pin_full")));
    } else {
      weak->showToast(self->errorTextOf(code));
    }
  };
  if (pin) {
    groupPins_->pin(convId, seq, reply);
  } else {
    groupPins_->unpin(convId, seq, reply);
  }
}

// Handles both showing and hiding: a conversation that is no group, or a group without a call,
// falls through to zero participants and no join button.
void ChatBinder::refreshCallBar(ChatPanel* panel) {
  if (panel == nullptr || !groupCalls_) return;
  const QString convId = panel->conversationId();
  if (convKindOf(convId) == kConvGroup) {
    if (const std::optional<GroupCallSummary> call = groupCalls_->callForGroup(convId.mid(2))) {
      const QString current = groupCalls_->currentCallId();
      // With current call "A", a group whose call is "B" offers to join, while the group of "A"
      // does not.
      const bool showJoin = current.isEmpty() || current != call->callId;
      groupCalls_->showCallBar(panel, call->participants, showJoin);
      return;
    }
  }
  groupCalls_->showCallBar(panel, 0, false);
}

void ChatBinder::refreshPinsAndNotice(ChatPanel* panel) {
  if (panel == nullptr) return;
  const QString convId = panel->conversationId();
  const int kind = convKindOf(convId);
  // The hook's text comes before everything else: while it is set, no pins, notice or mute hint
  // are shown.
  const QString blockText = sendBlockHook ? sendBlockHook(convId) : QString();
  if (!blockText.isEmpty()) {
    clearBars(panel);
    panel->setSendBlockedText(blockText);
    return;
  }
  if (kind != kConvGroup || !groupPins_) {
    clearBars(panel);
    // A channel's blocked text is set by bindChannel from the user's role. Clearing it here would
    // open the composer to a plain subscriber.
    if (kind != kConvChannel) panel->setSendBlockedText(QString());
    return;
  }
  // Read once, so that the mute state and the timer delay are worked out from the same moment.
  const qint64 now = serverNowMs();
  const std::optional<GroupMuteState> mute = groupPins_->muteState(convId, now);
  panel->setSendBlockedText(mute ? groupPins_->muteHintText(*mute) : QString());
  // A mute without a positive end time gets no timer, as there is no moment to wait for. The lower
  // bound of 0 keeps an end already past from giving a negative delay.
  if (mute && mute->untilMs > 0) armMuteTimer(panel, convId, std::max<qint64>(0, mute->untilMs - now) + kMuteRecheckMs);

  const ChatPanelParts parts = chatPanelParts(panel);
  if (parts.noticeBar != nullptr) parts.noticeBar->setNotice(groupPins_->scrollNotice(convId));
  QList<PinBar::Entry> entries;
  QStringList unknown;
  // Names and previews only for the pins the bar lists, however many the group holds.
  for (const GroupPinEntry& pinned : groupPins_->firstPins(convId, PinBar::kMenuPins)) {
    // Going through QVariant also accepts an id stored as a JSON number, for which
    // QJsonValue::toString would give an empty string.
    const QString senderId = pinned.message.value(QStringLiteral("sender_id")).toVariant().toString();
    QString name = titleCache_ ? titleCache_->memberName(convId, senderId) : QString();
    if (name.isEmpty()) {
      // A general word stands in until the name is known. A sender with several pins is listed
      // once in the request made after the loop.
      name = i18n_.tr(QStringLiteral("conv.title.user"));
      if (!senderId.isEmpty() && !unknown.contains(senderId)) unknown.append(senderId);
    }
    const QString preview = groupPins_->previewText(pinned.message, kPinPreviewChars);
    name = previewLine(name);
    // The name's length is taken after previewLine has changed it, so it matches the start of the
    // joined text: for "Ann" it is 3.
    entries.append(PinBar::Entry{pinned.seq, name + i18n_.tr(QStringLiteral("common.colon")) + preview, name.size()});
  }
  if (titleCache_ && !unknown.isEmpty()) titleCache_->ensureMemberNames(convId, unknown);
  const bool manager = groupPins_->isManager(convId);
  // The entries stop at kMenuPins, so the full count is passed separately. The message list below
  // gets all pins.
  if (parts.pinBar != nullptr) parts.pinBar->setPins(entries, manager, groupPins_->pinCount(convId));
  panel->messageList()->setPinState(manager, groupPins_->pins(convId));
}

void ChatBinder::armMuteTimer(ChatPanel* panel, const QString& convId, qint64 delayMs) {
  PanelState& state = stateOf(panel);
  // One timer per panel, restarted: refreshes during a timed mute do not pile up timers.
  if (!state.muteTimer) {
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    state.muteTimer = timer;
    QPointer<ChatPanel> weak(panel);
    // The timer is a child of the binder, so without this it would outlive a closed panel.
    connect(panel, &QObject::destroyed, timer, &QObject::deleteLater);
    connect(timer, &QTimer::timeout, this, [this, weak, timer] {
      if (!weak) return;
      // Read when the timer fires, not captured, because the timer is reused for later
      // conversations. If the panel has moved on since arming, nothing is refreshed.
      const QString shown = timer->property("convId").toString();
      if (weak->conversationId() == shown) refreshPinsAndNotice(weak);
    });
  }
  state.muteTimer->setProperty("convId", convId);
  // QTimer takes an int, at most about 24.8 days. A longer mute is rechecked at that point, and
  // the refresh arms the timer again for the rest.
  state.muteTimer->start(int(std::min<qint64>(delayMs, std::numeric_limits<int>::max())));
}

void ChatBinder::refreshPanelBars() {
  for (ChatPanel* panel : livePanels()) {
    const QString convId = panel->conversationId();
    if (convId.isEmpty()) continue;
    if (groupCalls_ && convKindOf(convId) == kConvGroup) {
      // The call service only learns whether sending is blocked; refreshPinsAndNotice asks the
      // hook again for the text.
      const bool blocked = sendBlockHook && !sendBlockHook(convId).isEmpty();
      groupCalls_->watchGroup(convId.mid(2), blocked, false);
    }
    refreshPinsAndNotice(panel);
  }
}

// ---- Channels ----

void ChatBinder::setChannelInfoFactory(ChannelInfoFactory factory) { channelFactory_ = std::move(factory); }

void ChatBinder::setChannelPostCalls(ChannelPostCalls calls) { postCalls_ = std::move(calls); }

void ChatBinder::bindChannel(ChatPanel* panel) {
  if (panel == nullptr) return;
  const QString convId = panel->conversationId();
  PanelState& state = stateOf(panel);
  if (state.channel) {
    // Binding the same channel again keeps its source, so role and discussion state are not
    // fetched anew.
    if (state.channel->conversationId() == convId) return;
    state.channel->deleteLater();
  }
  state.channel = nullptr;
  // Off until the new source reports, so that the previous channel's discussion button does not
  // linger.
  panel->messageList()->setDiscussionEnabled(false);
  if (channelIdOf(convId).isEmpty()) return;
  if (sendBlockHook && !sendBlockHook(convId).isEmpty()) return;
  // Without a channel service nobody could lift the subscriber hint: the composer stays available.
  if (!api_ || !channelFactory_) {
    panel->setSendBlockedText(QString());
    return;
  }
  const QString hint = i18n_.tr(QStringLiteral("channel.subscriber_hint"));
  // Set before the role is known: the composer stays blocked while loading and opens only if the
  // role allows it.
  panel->setSendBlockedText(hint);
  ChannelInfoSource* source = channelFactory_(convId, panel);
  if (source == nullptr) {
    panel->setSendBlockedText(QString());
    return;
  }
  state.channel = source;
  QPointer<ChatBinder> self(this);
  QPointer<ChatPanel> weak(panel);
  QPointer<ChannelInfoSource> weakSource(source);
  connect(source, &ChannelInfoSource::changed, this, [self, weak, weakSource, convId, hint] {
    // A replaced source lives until the event loop deletes it and may still emit; comparing the
    // conversation keeps it from touching the channel shown now.
    if (!weak || !weakSource || weak->conversationId() != convId) return;
    if (self && self->sendBlockHook && !self->sendBlockHook(convId).isEmpty()) return;
    const int role = weakSource->myRole();
    // Role 0 gets the discussion, if a group is named, but keeps the hint; role 1 gets both
    // discussion and composer; a negative role gets neither.
    weak->messageList()->setDiscussionEnabled(!weakSource->discussionGroupName().isEmpty() && role >= 0);
    weak->setSendBlockedText(role <= 0 ? hint : QString());
  });
  // Called after connecting, so that a changed signal sent during load is not missed.
  source->load();
}

void ChatBinder::reloadChannel(ChatPanel* panel) {
  if (panel == nullptr) return;
  // Looks up without inserting, so a panel that was never bound gets no state entry.
  const auto it = panelState_.constFind(panel);
  if (it != panelState_.constEnd() && it->channel) it->channel->load();
}

void ChatBinder::openDiscussion(ChatPanel* panel) {
  if (panel == nullptr) return;
  const auto it = panelState_.constFind(panel);
  // The source may still belong to the conversation shown before; joining then would act on the
  // wrong channel.
  if (it == panelState_.constEnd() || !it->channel || it->channel->conversationId() != panel->conversationId()) return;
  QPointer<ChatBinder> self(this);
  QPointer<ChatPanel> weak(panel);
  it->channel->joinDiscussion([self, weak](int code, const QString& status, const QString& groupId) {
    if (!self || !weak) return;
    if (code != 0) {
      weak->showToast(self->errorTextOf(code));
    } else if (status == QLatin1String("pending")) {
      weak->showToast(self->i18n_.tr(QStringLiteral("channel.discussion_pending")));
    } else if (!groupId.isEmpty()) {
      // The binder does not switch the panel itself but asks for it by signal. Success without a
      // group id does nothing.
      emit self->conversationOpenRequested(QStringLiteral("g_") + groupId);
    }
  });
}

void ChatBinder::loadReactions(ChatPanel* panel, const QList<quint64>& seqs) {
  if (panel == nullptr || !api_ || !postCalls_.loadReactions) return;
  const QString convId = panel->conversationId();
  const QString channelId = channelIdOf(convId);
  if (channelId.isEmpty()) return;
  // Taken when asking, from one counter for all panels, so a higher token means a later request,
  // whatever order the answers arrive in.
  const quint64 token = ++reactionGeneration_;
  QPointer<ChatBinder> self(this);
  QPointer<ChatPanel> weak(panel);
  postCalls_.loadReactions(channelId, seqs, panel,
                           [self, weak, convId, token](int code, const QHash<quint64, PostReactions>& answer) {
                             // A failed answer leaves before any token is recorded, so it cannot
                             // make an earlier good answer look stale.
                             if (!self || !weak || code != 0 || weak->conversationId() != convId) return;
                             const QHash<quint64, PostReactions> fresh =
                                 dropStalePosts(convId, token, answer, self->reactionTokens_);
                             if (!fresh.isEmpty()) weak->messageList()->setReactions(fresh);
                           });
  loadCommentCounts(panel, seqs);
}

// Kept apart from loadReactions, with its own counter and token table, because closing in on one
// post's count after a comment needs no reactions.
void ChatBinder::loadCommentCounts(ChatPanel* panel, const QList<quint64>& seqs) {
  if (panel == nullptr || !api_ || !postCalls_.loadCommentCounts) return;
  const QString convId = panel->conversationId();
  const QString channelId = channelIdOf(convId);
  if (channelId.isEmpty()) return;
  const quint64 token = ++commentCountGeneration_;
  QPointer<ChatBinder> self(this);
  QPointer<ChatPanel> weak(panel);
  postCalls_.loadCommentCounts(channelId, seqs, panel,
                               [self, weak, convId, token](int code, const QHash<quint64, int>& answer) {
                                 if (!self || !weak || code != 0 || weak->conversationId() != convId) return;
                                 const QHash<quint64, int> fresh =
                                     dropStalePosts(convId, token, answer, self->commentCountTokens_);
                                 if (!fresh.isEmpty()) weak->messageList()->setCommentCounts(fresh);
                               });
}

void ChatBinder::react(ChatPanel* panel, quint64 seq, const QString& emoji) {
  if (panel == nullptr || !api_ || !postCalls_.setReaction) return;
  const QString convId = panel->conversationId();
  const QString channelId = channelIdOf(convId);
  if (channelId.isEmpty()) return;
  QPointer<ChatBinder> self(this);
  QPointer<ChatPanel> weak(panel);
  postCalls_.setReaction(channelId, seq, emoji, panel, [self, weak, convId, seq](int code) {
    if (!self || !weak) return;
    if (code != 0) {
      weak->showToast(self->errorTextOf(code));
      return;
    }
    // The row is not changed ahead of the server: the post's reactions are read again once the
    // call succeeds, and only if the channel is still shown.
    if (weak->conversationId() == convId) self->loadReactions(weak, {seq});
  });
}

void ChatBinder::openComments(ChatPanel* panel, quint64 seq) {
  if (panel == nullptr || !api_ || seq == 0 || !postCalls_.openComments) return;
  const QString channelId = channelIdOf(panel->conversationId());
  if (channelId.isEmpty()) return;
  // The binder keeps one comments dialog for all panels, so opening another post closes the
  // earlier one.
  if (commentsDialog_) commentsDialog_->close();
  QPointer<ChatBinder> self(this);
  QPointer<ChatPanel> weak(panel);
  commentsDialog_ = postCalls_.openComments(panel, channelId, seq, [self, weak](quint64 changed) {
    if (self && weak) self->loadCommentCounts(weak, {changed});
  });
}

void ChatBinder::handleCommentReply(const QByteArray& payload) {
  // Unreadable JSON yields an empty object, hence sequence 0, and the method ends at the check
  // below.
  const QJsonObject object = QJsonDocument::fromJson(payload).object();
  const QJsonValue channelValue = object.value(QStringLiteral("channel_id"));
  // Id and sequence may each come as text or number: "42" and 42 lead to the same channel.
  const QString channelId = channelValue.isString() ? channelValue.toString()
                                                    : QString::number(channelValue.toVariant().toLongLong());
  const QJsonValue seqValue = object.value(QStringLiteral("seq"));
  qint64 seq = 0;
  if (seqValue.isString()) {
    bool ok = false;
    seq = seqValue.toString().toLongLong(&ok);
    if (!ok) seq = 0;
  } else {
    seq = seqValue.toVariant().toLongLong();
  }
  if (seq <= 0) return;
  for (ChatPanel* panel : livePanels()) {
    // channelIdOf is also empty for chats that are no channel, so without the second test an empty
    // id would match all of those.
    if (channelIdOf(panel->conversationId()) != channelId || channelId.isEmpty()) continue;
    loadCommentCounts(panel, {quint64(seq)});
    panel->showToast(i18n_.tr(QStringLiteral("comment.replied")));
  }
}

}  // namespace pellumo::desktop
