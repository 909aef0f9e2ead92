// Forwarding one by one and merged, the selection actions, the merged-record viewer and
// favourites delivery.
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>

#include "core/engine/chat_engine.h"
#include "core/engine/forwarding.h"
#include "core/engine/media_view.h"
#include "core/models/conv_ids.h"
#include "core/store/message_store.h"
#include "desktop/chat/actions/message_permissions.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/dialogs/forward_dialog.h"
#include "desktop/chat/dialogs/merged_dialog.h"
#include "desktop/chat/items/item_builder.h"
#include "desktop/chat/items/merged_record.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/directory/title_cache.h"
#include "desktop/host/account_id.h"
#include "desktop/host/engine_host.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

// Compared with the result of convKindOf; the group-only rules below depend on it.
constexpr int kConvGroup = 2;
// Upper limit checked by favoriteSelection: 99 messages pass, 100 are refused.
constexpr int kMaxMergedFavorite = 99;
constexpr int kInvalidParameter = 1001;

std::string utf8(const QString& text) { return text.toStdString(); }

// The plain cast holds only while convKindOf and v1::ConvType number the kinds alike.
v1::ConvType convTypeOf(const QString& convId) { return static_cast<v1::ConvType>(convKindOf(convId)); }

}  // namespace

// ---- Wiring ----

void ChatBinder::connectForwarding(ChatPanel* panel) {
  if (panel == nullptr) return;
  MessageListView* list = panel->messageList();
  // A single row takes the same path as a selection, as a list of one key that is not merged.
  connect(list, &MessageListView::forwardRequested, this,
          [this, panel](const QString& key) { forwardSelection(panel, {key}, false); });
  connect(panel, &ChatPanel::favoritePickRequested, this,
          [this, panel](const QString& convId) { pickFavorite(panel, convId); });
  connect(panel, &ChatPanel::forwardSelected, this,
          [this, panel](const QStringList& keys, bool merged) { forwardSelection(panel, keys, merged); });
  connect(panel, &ChatPanel::deleteSelected, this,
          [this, panel](const QStringList& keys) { deleteSelection(panel, keys); });
  connect(panel, &ChatPanel::saveSelected, this,
          [this, panel](const QStringList& keys) { saveSelectedMedia(panel, keys); });

  // The hooks stay with the list, which may outlive the binder.
  QPointer<ChatBinder> self(this);
  QPointer<ChatPanel> weak(panel);
  // The conversation is read when the hook is called, not when it is set, so the answer follows
  // the panel to whichever conversation it shows by then. With the binder or the panel gone the
  // answer is false.
  list->senderManageable = [self, weak](const QString& senderId) {
    return self && weak && self->senderManageable(weak->conversationId(), senderId);
  };
  list->groupActionAllowed = [self, weak](int action) {
    return self && weak && self->groupActionAllowed(weak->conversationId(), action);
  };
  list->setReportEnabled(!api_.isNull());

  connect(panel, &ChatPanel::reportSelected, this, [this, panel](const QStringList& keys) {
    const QString convId = panel->conversationId();
    // The last argument is false because a message that cannot be forwarded may still be reported.
    // Keys that resolve to no sequence number drop out, and nothing is emitted when none remain.
    const QList<quint64> seqs = seqsForKeys(convId, keys, false);
    if (!seqs.isEmpty()) emit reportMessagesRequested(panel, convId, seqs);
  });
  connect(list, &MessageListView::addStickerRequested, this, [this, panel](const QString& key) {
    MessageStore* store = host_->store();
    const std::optional<StoredMessage> message = storedByKey(panel->conversationId(), key);
    if (store == nullptr || !message) return;
    const std::optional<MediaView> media = mediaViewOf(*message, *store, utf8(host_->filesDir()), utf8(selfId_));
    // The signal identifies the sticker by its file id alone, so a message without media or
    // without an id ends here silently.
    if (media && !media->fileId.empty()) emit addStickerRequested(panel, QString::fromStdString(media->fileId));
  });
  connect(list, &MessageListView::saveAsRequested, this,
          [this, panel](const QString& key) { saveMessageAs(panel, key); });
  connect(panel, &ChatPanel::favoriteSelectionRequested, this,
          [this, panel](const QStringList& keys) { favoriteSelection(panel, keys); });
  connect(list, &MessageListView::favoriteRequested, this, [this, panel](const QString& key) {
    const QString convId = panel->conversationId();
    const std::optional<StoredMessage> message = storedByKey(convId, key);
    // The signal names the message by conversation and sequence number only, so a row whose number
    // is still 0 could not be found again from it.
    if (message && message->seq != 0) emit favoriteRequested(panel, convId, message->seq);
  });
  // Gives a newly connected panel its starting state; setFavoritePicker updates the panels that
  // are already live.
  panel->setFavoriteButtonVisible(favoritePicker_.isSet());
}

bool ChatBinder::groupActionAllowed(const QString& convId, int action) const {
  const bool isGroup = convKindOf(convId) == kConvGroup;
  bool setting = false;
  if (action == static_cast<int>(MenuAction::Edit)) {
    // Editing defaults the opposite way to recall: with no allowEditMsg hook installed the setting
    // counts as on. Actions other than Edit fall to the recall setting below, so a new menu action
    // lands there unless it gets a branch of its own.
    setting = !groupMessageRules.allowEditMsg || groupMessageRules.allowEditMsg(convId);
  } else {
    // A group whose recall setting never arrived allows plain members nothing.
    setting = groupMessageRules.allowRecall && groupMessageRules.allowRecall(convId);
  }
  return groupPermits(isGroup, myGroupRole(convId), setting);
}

int ChatBinder::myGroupRole(const QString& convId) const {
  // The member list is cached only once something asked for it; the group service knows managers
  // from the group's own answers.
  int role = titleCache_ ? titleCache_->memberRole(convId) : 0;
  // The higher of the two sources wins: a cached 0 becomes 1 for a manager, while a cached 2 stays
  // 2.
  if (groupPins_ && groupPins_->isManager(convId)) role = std::max(role, 1);
  return role;
}

bool ChatBinder::senderManageable(const QString& convId, const QString& senderId) const {
  // This comes before the check for own messages, so outside a group, or without a title cache,
  // even the user's own messages give false.
  if (!titleCache_ || senderId.isEmpty() || convKindOf(convId) != kConvGroup) return false;
  // Own messages are always the user's to manage; the shared rule decides about others.
  if (senderId == selfId_) return true;
  const int senderRole = memberRoleOf ? memberRoleOf(convId, senderId) : 0;
  return canManageMessage(true, false, myGroupRole(convId), senderRole);
}

// Runs the dialog in a nested event loop and returns the target with the note. An empty target
// means that the user cancelled, or that the binder, the parent or the engine went away meanwhile,
// so callers must test it before they touch any member.
ForwardChoice ChatBinder::chooseForwardTargets(QWidget* parent, unsigned count) {
  const QList<ForwardTarget> candidates = forwardTargetsProvider ? forwardTargetsProvider() : QList<ForwardTarget>{};
  QPointer<ChatBinder> self(this);
  QPointer<QWidget> parentGuard(parent);
  // A QPointer is null both when no parent was given and when the parent has been destroyed; this
  // flag keeps the two cases apart for the check after the dialog.
  const bool hadParent = parent != nullptr;

  // Held weakly because a parent destroyed during exec() takes the dialog with it.
  QPointer<ForwardDialog> dialog = new ForwardDialog(i18n_, candidates, int(count), parent);
  // Ends the nested loop if the binder is destroyed while the dialog is open.
  connect(this, &QObject::destroyed, dialog.data(), &QDialog::reject);
  const int result = dialog->exec();
  ForwardChoice choice;
  if (dialog && result == QDialog::Accepted) {
    choice.target = dialog->chosenConvId();
    choice.note = dialog->note();
  }
  // Deleting null does nothing, which covers a dialog already destroyed along with its parent.
  delete dialog.data();

  // self is tested first, since host_ is a member and must not be read once the binder is gone. An
  // accepted choice is dropped too when one of these checks fails.
  if (!self || (hadParent && !parentGuard) || host_->engine() == nullptr) return {};
  return choice;
}

// False means only that the engine returned no id for the text. Having nothing to send counts as
// success, so callers can pass an empty note without checking it; "  hi " goes out as "hi", and a
// note of spaces is not sent.
bool ChatBinder::sendPlainText(const QString& convId, const QString& text) {
  ChatEngine* engine = host_->engine();
  const QString trimmed = text.trimmed();
  if (engine == nullptr || trimmed.isEmpty()) return true;
  return !engine->sendText(utf8(convId), convKindOf(convId), utf8(trimmed)).empty();
}

// ---- Forwarding ----

QList<quint64> ChatBinder::seqsForKeys(const QString& convId, const QStringList& keys, bool forwardableOnly) const {
  QList<quint64> seqs;
  for (const QString& key : keys) {
    const std::optional<StoredMessage> message = storedByKey(convId, key);
    // Unknown keys and messages numbered 0 are skipped without notice, so the result keeps the
    // order of the keys but can be shorter. A caller that needs every key must compare the sizes,
    // as favoriteSelection does.
    if (!message || message->seq == 0) continue;
    if (forwardableOnly && !canForward(*message)) continue;
    seqs.append(message->seq);
  }
  return seqs;
}

// Resolves the keys, asks for a target, forwards, then sends the note. Selection mode is left only
// after the forward succeeds, so a cancelled or failed attempt keeps the rows selected for another
// try.
void ChatBinder::forwardSelection(ChatPanel* panel, const QStringList& keys, bool merged) {
  if (panel == nullptr) return;
  const QString convId = panel->conversationId();
  const QList<quint64> seqs = seqsForKeys(convId, keys, true);
  if (host_->engine() == nullptr || seqs.isEmpty()) {
    panel->showToast(i18n_.tr(QStringLiteral("chat.forward_empty")));
    return;
  }
  // The dialog's nested loop can destroy the panel. The conversation and sequence numbers were
  // taken before it, so a panel that switches conversation meanwhile does not change what is
  // forwarded.
  QPointer<ChatPanel> weak(panel);
  const ForwardChoice choice = chooseForwardTargets(panel, unsigned(seqs.size()));
  // This return also covers a binder destroyed during the dialog, because the choice then comes
  // back empty.
  if (choice.target.isEmpty() || !weak) return;

  ForwardRequest request;
  request.sourceConvId = utf8(convId);
  request.seqs.assign(seqs.cbegin(), seqs.cend());
  request.targetConvId = utf8(choice.target);
  request.targetType = convTypeOf(choice.target);
  // 1 asks for one merged record, 0 for separate messages. Only the merged form gets a title and
  // sender names.
  request.mode = merged ? 1 : 0;
  if (merged) {
    request.title = utf8(mergedTitle(convId));
    request.senderNames = senderNamesFor(convId, seqs);
  }
  // The engine is fetched anew, since a pointer taken before the dialog could be stale by now.
  const ForwardResult result = host_->engine()->forward(request);
  if (result.code != kForwardOk) {
    panel->showToast(forwardFailureText(result.code));
    return;
  }
  // The note follows the forwarded messages and is not sent when they fail. If only the note
  // fails, the forward still stands and just the toast differs.
  const bool noteStored = sendPlainText(choice.target, choice.note);
  panel->messageList()->setSelecting(false, QString());
  panel->showToast(noteStored ? i18n_.tr(QStringLiteral("chat.forward_done")) : notStoredText());
}

// Forwards one message like forwardSelection does, but returns the text to show instead of raising
// a toast, so it works without a panel. An empty string means no target was chosen and there is
// nothing to tell.
QString ChatBinder::forwardMessage(const QString& convId, const QString& key, QWidget* parent) {
  const QList<quint64> seqs = seqsForKeys(convId, {key}, true);
  if (host_->engine() == nullptr || seqs.isEmpty()) return i18n_.tr(QStringLiteral("chat.forward_empty"));
  const ForwardChoice choice = chooseForwardTargets(parent, 1);
  if (choice.target.isEmpty()) return {};
  ForwardRequest request;
  request.sourceConvId = utf8(convId);
  request.seqs.assign(seqs.cbegin(), seqs.cend());
  request.targetConvId = utf8(choice.target);
  request.targetType = convTypeOf(choice.target);
  const ForwardResult result = host_->engine()->forward(request);
  if (result.code != kForwardOk) return forwardFailureText(result.code);
  if (!sendPlainText(choice.target, choice.note)) return notStoredText();
  return i18n_.tr(QStringLiteral("chat.forward_done"));
}

// Picks one of three titles: the user paired with the file helper for the conversation with
// oneself, both names for a single chat, and the general group title when peerOfSingleConv finds
// no peer.
QString ChatBinder::mergedTitle(const QString& convId) const {
  const auto pair = [this](const QString& a, const QString& b) {
    return i18n_.tr(QStringLiteral("merged.title_pair"), {{QStringLiteral("a"), a}, {QStringLiteral("b"), b}});
  };
  if (isSelfConv(utf8(convId), utf8(selfId_))) {
    const QString own = selfName_.isEmpty() ? memberDisplayName(convId, selfId_) : selfName_;
    return pair(own, i18n_.tr(QStringLiteral("desktop.file_helper")));
  }
  const QString peer = QString::fromStdString(peerOfSingleConv(utf8(convId), utf8(selfId_)));
  if (!peer.isEmpty()) return pair(memberDisplayName(convId, selfId_), memberDisplayName(convId, peer));
  return i18n_.tr(QStringLiteral("merged.title_group"));
}

// The name ends up in titles that travel with a merged record, hence the lookup without remarks. A
// missing cache or an unknown member gives the general user label, so the result can always fill a
// title.
QString ChatBinder::memberDisplayName(const QString& convId, const QString& userId) const {
  if (titleCache_) {
    const QString name = titleCache_->memberNameNoRemark(convId, userId);
    if (!name.isEmpty()) return name;
  }
  return i18n_.tr(QStringLiteral("conv.title.user"));
}

// The map is keyed by sender id, so three messages from two people give at most two entries.
// Messages no longer in the store and senders without a cached name are left out rather than given
// a placeholder.
std::map<std::string, std::string> ChatBinder::senderNamesFor(const QString& convId,
                                                              const QList<quint64>& seqs) const {
  std::map<std::string, std::string> names;
  MessageStore* store = host_->store();
  if (!titleCache_ || store == nullptr) return names;
  for (const quint64 seq : seqs) {
    const std::optional<StoredMessage> message = store->message(utf8(convId), seq);
    if (!message) continue;
    const QString name = titleCache_->memberNameNoRemark(convId, QString::fromStdString(message->senderId));
    if (!name.isEmpty()) names[message->senderId] = utf8(name);
  }
  return names;
}

// Meant for codes other than kForwardOk: that one would fall into the default branch and read as a
// failure, so callers test for success first.
QString ChatBinder::forwardFailureText(int code) const {
  switch (code) {
    case kForwardTooMany:
      // The limit is passed twice, as the number for trCount and as the text for the count
      // placeholder; both have to change together.
      return i18n_.trCount(QStringLiteral("chat.select_limit"), 99, {{QStringLiteral("count"), QStringLiteral("99")}});
    case kForwardTooLarge: return i18n_.tr(QStringLiteral("chat.forward_too_large"));
    case kForwardStoreFailed: return notStoredText();
    default: return i18n_.tr(QStringLiteral("chat.forward_empty"));
  }
}

void ChatBinder::deleteSelection(ChatPanel* panel, const QStringList& keys) {
  if (panel == nullptr) return;
  ChatEngine* engine = host_->engine();
  const QString convId = panel->conversationId();
  const QList<quint64> seqs = seqsForKeys(convId, keys, false);
  if (engine == nullptr || seqs.isEmpty()) return;
  // An empty operation id means that the deletion did not start; the selection then stays as it
  // was.
  const std::string opId = engine->deleteMessages(utf8(convId), {seqs.cbegin(), seqs.cend()}, false);
  if (opId.empty()) {
    panel->showToast(i18n_.tr(QStringLiteral("common.network_error")));
    return;
  }
  // The id is kept with a weak pointer because the panel may be closed before the operation ends.
  // Selection mode ends once the request is under way, without waiting for its outcome.
  pendingOps_.insert(QString::fromStdString(opId), QPointer<ChatPanel>(panel));
  panel->messageList()->setSelecting(false, QString());
}

// ---- The merged-record viewer ----

void ChatBinder::openMerged(ChatPanel* panel, const StoredMessage& message) {
  // One viewer is tracked at a time, so the previous one is closed before mergedDialog_ is pointed
  // at the new one.
  if (mergedDialog_) mergedDialog_->close();
  // The viewer belongs to the panel and may outlive the binder.
  QPointer<ChatBinder> self(this);
  auto loader = [self](const std::string& body) {
    return self ? self->builder_->mergedRecord(body) : MergedRecord{};
  };
  auto* dialog = new MergedDialog(i18n_, loader, message.body, panel);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->rowActivated = [self](const MergedRow& row) {
    if (self && self->mergedRowOpener) self->mergedRowOpener(row);
  };
  // Names are asked for the rows in view, and shown as they arrive.
  if (titleCache_) {
    // The handler below captures the cache and not the binder, so an open viewer can go on asking
    // for names after the binder is gone.
    QPointer<TitleCache> titles = titleCache_;
    connect(dialog, &MergedDialog::namesWanted, titleCache_, [titles](const QStringList& senderIds) {
      // The ids come from someone else's message: only real account ids are looked up.
      QStringList ids;
      for (const QString& id : senderIds) {
        if (isAccountId(id.toStdString())) ids.append(id);
      }
      if (titles && !ids.isEmpty()) titles->ensureMemberNames(QString(), ids);
    });
    // With the dialog as receiver, Qt drops this connection when the viewer is deleted.
    connect(titleCache_, &TitleCache::changed, dialog, &MergedDialog::refreshNames);
  }
  mergedDialog_ = dialog;
  // A download started from an earlier viewer no longer reports into this one.
  forgetMergedDownload();
  // open() returns at once, unlike the exec() of the forward dialog, so no nested loop runs here.
  dialog->open();
}

MergedDialog* ChatBinder::mergedDialog() const { return mergedDialog_.data(); }

// ---- Favourites ----

void ChatBinder::setFavoritePicker(FavoritePicker picker) {
  favoritePicker_ = std::move(picker);
  // Panels already live are updated here; those connected later read the picker in
  // connectForwarding.
  for (ChatPanel* panel : livePanels()) panel->setFavoriteButtonVisible(favoritePicker_.isSet());
}

void ChatBinder::pickFavorite(ChatPanel* panel, const QString& convId) {
  if (!favoritePicker_.isSet()) return;
  // The picker runs a nested event loop: hold copies and re-check everything after it.
  const FavoritePicker picker = favoritePicker_;
  QPointer<ChatBinder> self(this);
  QPointer<ChatPanel> weak(panel);
  const FavoriteItem item = picker.choose(picker.items(), panel);
  if (!self || !weak || item.id.isEmpty()) return;
  // The answer may arrive after a fetch, long after this method has returned, so the callback
  // holds the panel weakly.
  deliverFavorite(convId, item, QString(), [weak](const QString& text) {
    if (weak && !text.isEmpty()) weak->showToast(text);
  });
}

// Text and locations are rebuilt from the favourite's own fields. Other types have their stored
// body fetched and sent again, falling back to deliverFavoriteLocally when the body is empty or
// could not be sent. The outcome reaches done as text to show, either before this returns or later
// from the fetcher.
void ChatBinder::deliverFavorite(const QString& convId, const FavoriteItem& item, const QString& note,
                                 std::function<void(const QString&)> done) {
  const QString type = item.message.value(QStringLiteral("type")).toString();
  // Both routes report with display text, so success is recognised by comparing it with the
  // share_sent wording; a route that returns another text for success would lose the note. This
  // lambda captures the binder directly and therefore runs only within this call; the fetch
  // callback repeats the steps through self.
  const auto finish = [this, convId, note](QString text, const std::function<void(const QString&)>& callback) {
    if (text == i18n_.tr(QStringLiteral("notes.share_sent")) && !sendPlainText(convId, note)) text = notStoredText();
    if (callback) callback(text);
  };
  if (type == QLatin1String("MSG_TEXT") || type == QLatin1String("MSG_LOCATION") || !favoriteBodyFetcher) {
    finish(deliverFavoriteLocally(convId, item), done);
    return;
  }
  QPointer<ChatBinder> self(this);
  // Called through a copy, so replacing favoriteBodyFetcher during the call does not destroy the
  // function being run.
  const FavoriteBodyFetcher fetcher = favoriteBodyFetcher;
  fetcher(item, [self, convId, item, note, done](const QByteArray& body) {
    // done is not called when the binder has gone by the time the body arrives.
    if (!self) return;
    QString text = body.isEmpty() ? QString() : self->forwardBody(convId, body);
    if (text.isEmpty()) text = self->deliverFavoriteLocally(convId, item);
    if (text == self->i18n_.tr(QStringLiteral("notes.share_sent")) && !self->sendPlainText(convId, note)) {
      text = self->notStoredText();
    }
    if (done) done(text);
  });
}

// Sends without fetching anything and returns the text to show. What is neither text nor location
// is forwarded from its source message, which needs the favourite's conversation id and sequence
// number.
QString ChatBinder::deliverFavoriteLocally(const QString& convId, const FavoriteItem& item) {
  const QString unavailable = i18n_.tr(QStringLiteral("fav.send_unavailable"));
  const QString sent = i18n_.tr(QStringLiteral("notes.share_sent"));
  ChatEngine* engine = host_->engine();
  if (engine == nullptr || convId.isEmpty()) return unavailable;
  const int convType = convKindOf(convId);
  const QString type = item.message.value(QStringLiteral("type")).toString();
  if (type == QLatin1String("MSG_TEXT")) {
    const QString text = item.message.value(QStringLiteral("text")).toObject().value(QStringLiteral("text")).toString();
    if (text.isEmpty()) return unavailable;
    return engine->sendText(utf8(convId), convType, utf8(text)).empty() ? notStoredText() : sent;
  }
  if (type == QLatin1String("MSG_LOCATION")) {
    const QJsonObject location = item.message.value(QStringLiteral("location")).toObject();
    LocationRef ref;
    ref.latitude = location.value(QStringLiteral("latitude")).toDouble(0);
    ref.longitude = location.value(QStringLiteral("longitude")).toDouble(0);
    ref.name = utf8(location.value(QStringLiteral("name")).toString());
    ref.address = utf8(location.value(QStringLiteral("address")).toString());
    return engine->sendLocation(utf8(convId), convTypeOf(convId), ref).empty() ? unavailable : sent;
  }
  bool ok = false;
  // The number is stored as decimal text; an empty value or one like "12a" leaves ok false and the
  // favourite counts as unavailable.
  const quint64 seq = item.seq.toULongLong(&ok, 10);
  if (!ok || item.convId.isEmpty()) return unavailable;
  ForwardRequest request;
  request.sourceConvId = utf8(item.convId);
  request.seqs = {seq};
  request.targetConvId = utf8(convId);
  request.targetType = static_cast<v1::ConvType>(convType);
  const ForwardResult result = engine->forward(request);
  if (result.code == kForwardOk) return sent;
  // Handled here so that a source message that yields nothing gets the favourites wording;
  // forwardFailureText would answer with the general forward_empty text.
  if (result.code == kForwardNothing) return unavailable;
  return forwardFailureText(result.code);
}

// An empty result means that nothing was sent, and deliverFavorite takes it as the sign to try the
// local route. A failure text returned here would stop that fallback.
QString ChatBinder::forwardBody(const QString& convId, const QByteArray& body) {
  ChatEngine* engine = host_->engine();
  if (engine == nullptr || convId.isEmpty() || body.isEmpty()) return {};
  const std::string id = engine->forwardOne(utf8(convId), convTypeOf(convId), body.toStdString());
  return id.empty() ? QString() : i18n_.tr(QStringLiteral("notes.share_sent"));
}

// done is called only once delivery has been attempted: a favourite without an id or a cancelled
// dialog returns without it, so a caller must not wait for the callback to clean up.
void ChatBinder::forwardFavorite(const FavoriteItem& item, QWidget* parent, std::function<void(const QString&)> done) {
  if (item.id.isEmpty()) return;
  QPointer<ChatBinder> self(this);
  const ForwardChoice choice = chooseForwardTargets(parent, 1);
  if (!self || choice.target.isEmpty()) return;
  deliverFavorite(choice.target, item, choice.note, std::move(done));
}

void ChatBinder::favoriteSelection(ChatPanel* panel, const QStringList& keys) {
  if (panel == nullptr) return;
  const QString convId = panel->conversationId();
  const QList<quint64> seqs = seqsForKeys(convId, keys, false);
  // All or nothing, unlike forwarding: with five keys of which one has no sequence number yet,
  // seqs holds four and the whole request is refused instead of saving an incomplete record.
  if (seqs.isEmpty() || seqs.size() != keys.size() || seqs.size() > kMaxMergedFavorite) {
    panel->showToast(i18n_.errorText(kInvalidParameter));
    return;
  }
  QJsonObject senderNames;
  // Senders without a known name are absent from this object, so whoever handles the signal must
  // cope with missing ids.
  for (const auto& [userId, name] : senderNamesFor(convId, seqs)) {
    senderNames.insert(QString::fromStdString(userId), QString::fromStdString(name));
  }
  emit mergedFavoriteRequested(panel, convId, seqs, mergedTitle(convId), senderNames);
}

}  // namespace pellumo::desktop
