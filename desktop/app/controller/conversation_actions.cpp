/*
 * Carries out flag changes, marking as read and deletion for a conversation. patchConversation is
 * the common entry: three field names lead to steps of their own, and the others go to the
 * conversation sync as a flag. Answers return through onPatchAnswer and onDeleteAnswer behind a
 * weak pointer, and refusals end as a toast in the main panel. Deletion notes the highest sequence
 * number and the unsent messages before its request, and the answer uses them to decide how much
 * of the local store to clear.
 */
#include "desktop/app/controller/conversation_actions.h"

#include <QMessageBox>
#include <QPointer>

#include <algorithm>

#include "core/engine/chat_engine.h"
#include "core/store/message_store.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/chat_neighbours.h"
#include "desktop/auth/session.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/host/engine_host.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/main/window/main_window.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

ConversationActions::ConversationActions(Account& account, const ChatNeighbours& neighbours)
    : account_(account), neighbours_(neighbours) {}

ConversationActions::~ConversationActions() = default;

// The value counts for the chat lock and for real flags; "mark_read" and "delete" are one-way
// actions and ignore it.
void ConversationActions::patchConversation(const QString& convId, const QString& field, bool value) {
  if (field == QLatin1String("chat_lock")) {
    if (neighbours_.toggleChatLock) neighbours_.toggleChatLock(convId, value);
    return;
  }
  if (field == QLatin1String("mark_read")) {
    markConversationRead(convId);
    return;
  }
  if (field == QLatin1String("delete")) {
    deleteConversation(convId);
    return;
  }
  if (!account_.conversationSync()) return;
  QPointer<ConversationActions> self(this);
  account_.conversationSync()->patchFlag(convId, field, value, [self, convId, field, value](int code) {
    if (self) self->onPatchAnswer(convId, field, value, code);
  });
}

void ConversationActions::onPatchAnswer(const QString& convId, const QString& field, bool value, int code) {
  MainWindow* window = account_.mainWindow();
  if (!window) return;
  if (code != 0) {
    toastMainPanelError(code);
    return;
  }
  // A conversation hidden while it is open must also leave the window. Other flags, and showing it
  // again, leave the selection alone.
  if (field == QLatin1String("hidden") && value && window->currentConversationId() == convId)
    window->clearConversationSelection();
}

// Compares the newest known message with the stored read position. With latest 40 and read 37, the
// engine marks up to 40 and the list is updated at once; with read 40, only a manual unread mark
// is left to remove.
void ConversationActions::markConversationRead(const QString& convId) {
  ConversationSync* sync = account_.conversationSync();
  EngineHost* host = account_.engineHost();
  if (!sync || !host) return;
  const quint64 latest = sync->maxSeq(convId);
  MessageStore* store = host->store();
  // Without a store the position counts as 0, so a conversation with messages is treated as
  // unread.
  const quint64 read = store ? store->readSeq(convId.toStdString(), account_.session().user_id.toStdString()) : 0;
  if (host->engine() && read < latest) {
    host->engine()->markRead(convId.toStdString(), latest, false);
    sync->markReadLocally(convId, latest);
    return;
  }
  if (sync->isMarkedUnread(convId)) patchConversation(convId, QStringLiteral("marked_unread"), false);
}

// Sends a request only when the mark is set, so repeated calls cost nothing.
void ConversationActions::clearMarkedUnread(const QString& convId) {
  if (account_.conversationSync() && account_.conversationSync()->isMarkedUnread(convId))
    patchConversation(convId, QStringLiteral("marked_unread"), false);
}

void ConversationActions::deleteConversation(const QString& convId) {
  if (!account_.mainWindow() || !account_.conversationSync()) return;
  const I18n& i18n = account_.i18n();
  QPointer<ConversationActions> self(this);
  // Cancel is the default button, so pressing Enter by habit deletes nothing.
  const auto answer = QMessageBox::question(account_.mainWindow(), i18n.tr(QStringLiteral("conv.menu.delete")),
                                            i18n.tr(QStringLiteral("conv.delete_confirm")),
                                            QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
  // The account may have been left while the question was open.
  if (!self || answer != QMessageBox::Ok || !account_.mainWindow() || !account_.conversationSync()) return;
  ConversationSync* sync = account_.conversationSync();
  // Taken after the question, so messages that came while it was open are covered by the user's
  // consent.
  quint64 upToSeq = sync->maxSeq(convId);
  QStringList unsentIds;
  EngineHost* host = account_.engineHost();
  if (host && host->store()) {
    const std::string id = convId.toStdString();
    // Unsent messages are noted by client id, so the answer can remove these very ones.
    for (const StoredMessage& message : host->store()->pendingMessages()) {
      if (message.convId == id) unsentIds.append(QString::fromStdString(message.clientMsgId));
    }
    const auto maxSeqs = host->store()->maxSeqByConversation();
    // The store may be ahead of the list: with 40 in the sync and 42 in the store, the limit
    // becomes 42.
    if (const auto it = maxSeqs.find(id); it != maxSeqs.end()) upToSeq = std::max<quint64>(upToSeq, it->second);
  }
  sync->remove(convId, [self, convId, upToSeq, unsentIds](int code, quint64 clearSeq, bool applied) {
    if (self) self->onDeleteAnswer(convId, upToSeq, unsentIds, code, clearSeq, applied);
  });
}

void ConversationActions::onDeleteAnswer(const QString& convId, quint64 upToSeq, const QStringList& unsentIds,
                                         int code, quint64 clearSeq, bool applied) {
  MainWindow* window = account_.mainWindow();
  if (!window) return;
  if (code != 0) {
    toastMainPanelError(code);
    return;
  }
  EngineHost* host = account_.engineHost();
  MessageStore* store = host ? host->store() : nullptr;
  if (store) {
    const std::string id = convId.toStdString();
    // When the deletion was not applied, the limit is the clearSeq from the answer and the unsent
    // messages stay. When it was, the limit starts at 0 and is set below only if a full clearing
    // is not possible.
    quint64 clearUpTo = applied ? 0 : clearSeq;
    bool cleared = false;
    if (applied) {
      for (const QString& clientId : unsentIds) {
        static_cast<void>(store->markFailed(id, clientId.toStdString(), 0));
        static_cast<void>(store->deleteUnsentFailed(id, clientId.toStdString()));
      }
      const auto maxSeqs = store->maxSeqByConversation();
      const auto it = maxSeqs.find(id);
      const quint64 storeMax = it == maxSeqs.end() ? 0 : it->second;
      // Clearing the whole conversation is right only if nothing newer was stored during the
      // request. With a limit of 42 and a store at 42 it is emptied; with the store at 43, only
      // messages up to 42 go and the new one stays.
      if (host->engine() && storeMax == upToSeq && host->engine()->clearLocal(id)) {
        cleared = true;
      } else {
        clearUpTo = upToSeq;
        // A limit of 0 skips the block below, so the removal of unsent messages has to be
        // announced here.
        if (clearUpTo == 0 && !unsentIds.isEmpty()) emit host->conversationChanged(convId);
      }
    }
    if (!cleared && clearUpTo > 0) {
      // On failure the conversation stays selected, as its messages are still in the store.
      if (!store->clearUpTo(id, clearUpTo)) {
        window->chatPanel()->showToast(account_.i18n().tr(QStringLiteral("storage.clear_failed")));
        return;
      }
      emit host->conversationChanged(convId);
    }
  }
  // The signals above can run other code at once, so the window is fetched again before use.
  window = account_.mainWindow();
  if (window && window->currentConversationId() == convId) window->clearConversationSelection();
}

void ConversationActions::toastMainPanelError(int code) {
  MainWindow* window = account_.mainWindow();
  if (!window) return;
  const I18n& i18n = account_.i18n();
  window->chatPanel()->showToast(code == -1 ? i18n.tr(QStringLiteral("common.network_error")) : i18n.errorText(code));
}

// Reads the pinned flag or, with false, the muted one. A missing sync or an unknown conversation
// counts as not set.
bool ConversationActions::rowFlag(const QString& convId, bool pinned) const {
  ConversationSync* sync = account_.conversationSync();
  if (!sync) return false;
  const auto* row = sync->book().find(convId.toStdString());
  if (!row) return false;
  return pinned ? row->pinned : row->muted;
}

}  // namespace pellumo::desktop
