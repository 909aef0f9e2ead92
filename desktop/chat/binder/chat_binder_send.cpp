// Sending composed text, message operations with their results, send failures (also the store's
// refusal of a new message), clearing history and the rate of upload progress reloads.
#include <QFileInfo>
#include <QStorageInfo>
#include <QTextCursor>

#include "core/engine/chat_engine.h"
#include "core/engine/media_view.h"
#include "core/store/message_store.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/composer/chat_input.h"
#include "desktop/chat/items/item_builder.h"
#include "desktop/chat/items/message_keys.h"
#include "desktop/chat/media/transfer_rules.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/media_uploader.h"
#include "desktop/host/upload_job.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

constexpr int kConvSingle = 1;

// Refusals of a send that are shown as a toast; the others only mark the row failed.
bool isToastedSendFailure(int code) {
  // Codes missing from this list show no toast through showSendFailure. 1007 is one of them,
  // because onSendFailed hands it to restoreRejectedText, which shows its own.
  switch (code) {
    case 1002:
    case 3001:
    case 3002:
    case 3003:
    case 3004:
    case 3011:
    case 4001:
    case 4002:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- Sending ----

void ChatBinder::sendComposedText(ChatPanel* panel, const QString& convId, const QString& text,
                                  const QString& quoteKey, const QStringList& atUsers) {
  ChatEngine* engine = host_->engine();
  if (engine == nullptr) return;
  std::vector<std::string> mentions;
  mentions.reserve(size_t(atUsers.size()));
  for (const QString& id : atUsers) mentions.push_back(id.toStdString());
  const QuoteRef quote = quoteRefFor(convId, quoteKey);
  // Read before composeText, so the value handed to showOwnWrite predates any reload that call
  // sets off.
  const quint64 before = reloads_;
  const std::string clientMsgId =
      engine->composeText(convId.toStdString(), convKindOf(convId), text.toStdString(), quote, mentions);
  if (clientMsgId.empty()) {
    // Not stored, so never sent: the text goes back where it was typed.
    if (panel != nullptr) {
      (void)panel->input()->restoreUnsent();
      panel->showToast(notStoredText());
    }
    return;
  }
  showOwnWrite(panel, convId, before);
}

QString ChatBinder::notStoredText() const {
  // A full disk is what the user can mend; any other refusal of the store is only retried.
  const QStorageInfo volume(QFileInfo(host_->dbPath()).absolutePath());
  // An unreadable volume falls through to the general retry text, so the disk is blamed only when
  // its free space is known to be under the limit.
  if (volume.isValid() && volume.bytesAvailable() < kLowDiskBytes) {
    return i18n_.tr(QStringLiteral("file.no_space_retry"));
  }
  return i18n_.tr(QStringLiteral("chat.send_failed_retry"));
}

void ChatBinder::sendTyping(const QString& convId) {
  if (ChatEngine* engine = host_->engine()) engine->sendTyping(convId.toStdString());
}

QuoteRef ChatBinder::quoteRefFor(const QString& convId, const QString& key) const {
  if (key.isEmpty()) return {};
  const std::optional<StoredMessage> message = storedByKey(convId, key);
  // A message without a sequence number gives an empty quote, as does a missing one. The composed
  // text then still goes out, just without the quote.
  if (!message || message->seq == 0) return {};
  return builder_->quoteRefOf(*message);
}

void ChatBinder::quoteMessage(ChatPanel* panel, const QString& key) {
  if (panel == nullptr) return;
  const std::optional<StoredMessage> message = storedByKey(panel->conversationId(), key);
  if (!message) return;
  const QString bar = builder_->replyBarText(*message);
  if (bar.isEmpty()) return;
  panel->input()->setQuote(key, bar);
}

// ---- Message operations ----

void ChatBinder::messageAction(ChatPanel* panel, const QString& key, MenuAction action) {
  if (panel == nullptr) return;
  ChatEngine* engine = host_->engine();
  const QString convId = panel->conversationId();
  const std::optional<StoredMessage> message = storedByKey(convId, key);
  if (engine == nullptr || !message) return;
  // A row with seq 0 can't be named to the engine by number, so it is removed by its client id.
  // DeleteForMe is the one action that applies to it, and no operation result is awaited.
  if (message->seq == 0) {
    if (action == MenuAction::DeleteForMe) engine->deleteFailedMessage(message->convId, message->clientMsgId);
    return;
  }
  std::string opId;
  if (action == MenuAction::Recall) {
    // The text is copied out of the stored message before the recall is issued. This is done for
    // the user's own text messages alone, under the conversation id and message key joined by a
    // newline.
    if (QString::fromStdString(message->senderId) == selfId_ && message->type == v1::MSG_TEXT) {
      recalledTexts_.insert(convId + QLatin1Char('\n') + key, QString::fromStdString(message->text));
    }
    opId = engine->recall(message->convId, message->seq);
  } else if (action == MenuAction::DeleteForMe || action == MenuAction::DeleteForBoth) {
    opId = engine->deleteMessages(message->convId, {message->seq}, action == MenuAction::DeleteForBoth);
  } else {
    return;
  }
  // An empty operation id means nothing was started, so no result will come for it and the user
  // has to be told here.
  if (opId.empty()) {
    panel->showToast(i18n_.tr(QStringLiteral("common.network_error")));
    return;
  }
  // onOpResult takes this entry out by the same id to find the panel that should hear of a
  // failure.
  pendingOps_.insert(QString::fromStdString(opId), panel);
}

void ChatBinder::editMessage(ChatPanel* panel, const QString& key) {
  if (panel == nullptr) return;
  const std::optional<StoredMessage> message = storedByKey(panel->conversationId(), key);
  if (!message || message->seq == 0 || message->recalled || message->type != v1::MSG_TEXT) return;
  panel->input()->startEdit(key, QString::fromStdString(message->text), QString());
}

void ChatBinder::submitEdit(ChatPanel* panel, const QString& key, const QString& text) {
  if (panel == nullptr) return;
  ChatEngine* engine = host_->engine();
  const std::optional<StoredMessage> message = storedByKey(panel->conversationId(), key);
  if (engine == nullptr || !message || message->seq == 0) return;
  // Kept from before the edit, because the composer needs the old text as well as the attempted
  // one if it has to be reopened.
  const QString previous = QString::fromStdString(message->text);
  const std::string opId = engine->edit(message->convId, message->seq, text.toStdString());
  if (opId.empty()) {
    panel->showToast(i18n_.tr(QStringLiteral("common.network_error")));
    // Reopens the edit with what the user typed, so a failed start does not cost them their text.
    panel->input()->startEdit(key, previous, text);
    return;
  }
  const QString id = QString::fromStdString(opId);
  pendingOps_.insert(id, panel);
  // The edit generation records the composer's state at submission. If it is 4 here and 5 when a
  // failure arrives, onOpResult leaves the composer alone and only shows the toast.
  pendingEdits_.insert(id, PendingEdit{key, previous, text, panel->input()->editGeneration()});
}

void ChatBinder::retryMessage(const QString& convId, const QString& key) {
  ChatEngine* engine = host_->engine();
  MessageStore* store = host_->store();
  const std::optional<StoredMessage> message = storedByKey(convId, key);
  // Only a row marked failed may be retried, so a message in another state is not sent again from
  // here.
  if (engine == nullptr || store == nullptr || !message || message->status != kMessageFailed) return;
  engine->retry(message->convId, message->clientMsgId);
  const std::optional<MediaView> media =
      mediaViewOf(*message, *store, host_->filesDir().toStdString(), selfId_.toStdString());
  // Media without a file id still has to be uploaded. Text, and media that already has its id,
  // rely on the engine's retry alone.
  if (media && media->fileId.empty() && uploader_) {
    // The stored draft, so the retry goes up under the name and purpose it was sent with.
    for (const PendingUpload& pending : engine->pendingUploads()) {
      // Both ids must match, and the loop stops at the first hit, so one retry starts at most one
      // upload.
      if (pending.convId != message->convId || pending.clientMsgId != message->clientMsgId) continue;
      uploader_->upload(uploadJobFor(pending));
      break;
    }
  }
  onConversationChanged(convId);
}

void ChatBinder::onOpResult(const QString& convId, const QString& clientOpId, int code) {
  // Clears are looked up first because they have a callback instead of a panel; an id found here
  // is finished without touching the other two tables.
  if (const auto clear = pendingClears_.find(clientOpId); clear != pendingClears_.end()) {
    const std::function<void(int)> done = clear.value();
    // The entry goes before the callback runs, since the callback may start another clear and
    // change the table under this iterator. The function was copied out above for that reason.
    pendingClears_.erase(clear);
    if (done) done(code);
    return;
  }
  // Taking the entry also forgets it, on success too. An unknown id gives a null panel, and so
  // does a panel destroyed while the operation was running; both end at the check below.
  const QPointer<ChatPanel> panel = pendingOps_.take(clientOpId);
  const PendingEdit edit = pendingEdits_.take(clientOpId);
  if (code == 0 || !panel) return;
  ChatInput* input = panel->input();
  // The key is empty for recalls and deletions, which have no text to give back. For an edit, the
  // panel must still show the same conversation and the composer must not have moved on since
  // submission.
  if (!edit.key.isEmpty() && panel->conversationId() == convId && input->editGeneration() == edit.editGeneration) {
    input->startEdit(edit.key, edit.previousText, edit.attemptedText);
  }
  toast(panel.data(), code);
}

void ChatBinder::onSendFailed(const QString& convId, const QString& clientMsgId, int code) {
  MessageStore* store = host_->store();
  if (store != nullptr && convKindOf(convId) == kConvSingle && !clientMsgId.isEmpty()) {
    const std::string key = friendVerificationKey(clientMsgId.toStdString());
    // In a single chat this code leaves a mark stored under the message's client id. The mark is
    // written before the reload so that the reload can already find it.
    if (code == 3001) {
      store->setMeta(key, "1");
      onConversationChanged(convId);
      showSendFailure(convId, 3001);
      return;
    }
    // Another failure code for the same message removes a mark left by an earlier 3001. Reading
    // first avoids a store write when there is none.
    if (!store->meta(key).empty()) store->setMeta(key, "");
  }
  onConversationChanged(convId);
  // Returns early because restoreRejectedText shows the toast itself, along with giving the text
  // back.
  if (code == 1007) {
    restoreRejectedText(convId, clientMsgId);
    return;
  }
  showSendFailure(convId, code);
}

void ChatBinder::showSendFailure(const QString& convId, int code) {
  if (!isToastedSendFailure(code)) return;
  // In a single chat 3001 is expressed by the stored mark, not by a toast. In other conversations
  // it is shown like the rest of the list.
  if (code == 3001 && convKindOf(convId) == kConvSingle) return;
  // This refusal also has the user's role in the group fetched anew before the panels are told.
  if (code == 3003 && groupPins_) groupPins_->refreshRole(convId);
  for (ChatPanel* panel : panelsShowing(convId)) panel->showToast(i18n_.errorText(code));
}

void ChatBinder::restoreRejectedText(const QString& convId, const QString& clientMsgId) {
  const std::optional<StoredMessage> message = storedByKey(convId, clientMsgId);
  // If the message is no longer stored the text is empty; each panel then still gets the toast but
  // its input is left as it is.
  const QString text = message ? QString::fromStdString(message->text) : QString();
  for (ChatPanel* panel : panelsShowing(convId)) {
    panel->showToast(i18n_.errorText(1007));
    ChatInput* input = panel->input();
    // A draft begun in the meantime is not overwritten. Input holding nothing but spaces counts as
    // empty and is replaced.
    if (text.isEmpty() || !input->toPlainText().trimmed().isEmpty()) continue;
    input->setPlainText(text);
    input->moveCursor(QTextCursor::End);
    input->setFocus(Qt::OtherFocusReason);
  }
}

bool ChatBinder::clearHistory(const QString& convId, std::function<void(int code)> done) {
  ChatEngine* engine = host_->engine();
  if (engine == nullptr) return false;
  const uint64_t highest = engine->localMaxSeq(convId.toStdString());
  // With no numbered message stored there is nothing to ask for, so the callback runs with 0
  // before this method returns.
  if (highest == 0) {
    if (done) done(0);
    return true;
  }
  const std::string opId = engine->clearHistory(convId.toStdString(), highest);
  // On false the callback has not been called and will not be, so the caller has to handle this
  // case itself.
  if (opId.empty()) return false;
  // The callback waits here until onOpResult receives this operation id, and gets that result's
  // code.
  pendingClears_.insert(QString::fromStdString(opId), std::move(done));
  return true;
}

// ---- Upload progress ----

void ChatBinder::flushUploadReloads() {
  // The set is emptied before the refreshes run, so a change marked during them is kept for the
  // next flush instead of being lost.
  const QHash<QString, QSet<QString>> dirty = std::exchange(uploadDirty_, {});
  for (auto it = dirty.constBegin(); it != dirty.constEnd(); ++it) refreshUploadPercents(it.key(), it.value());
}

}  // namespace pellumo::desktop
