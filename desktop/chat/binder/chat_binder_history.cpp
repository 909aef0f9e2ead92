// Older history: local pages, server pages written into the store first, the pull of unread
// messages not stored yet, and loading the list back to a stored message.
#include <QLatin1String>

#include "core/engine/chat_engine.h"
#include "core/store/message_store.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/items/unread_marks.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/host/api_client.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/rest_path.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

constexpr int kOlderPage = 50;
constexpr int kPullPage = 100;
constexpr int kPullPasses = 10;
constexpr int kLoadBackReach = 2000;

QString historyPath(const QString& convId, quint64 beforeSeq, int limit) {
  // One multi-argument arg(): an encoded id holds "%2"-like text that a second arg() would fill.
  return QStringLiteral("/v1/conversations/%1/messages?before_seq=%2&limit=%3&format=pb")
      .arg(restPathSegment(convId), QString::number(beforeSeq), QString::number(limit));
}

// Rows the list does not show yet, in their order.
MessageItems notShown(const MessageItems& rows, const MessageListView* list) {
  MessageItems out;
  for (const MessageItem& row : rows) {
    if (!list->hasKey(row.key)) out.append(row);
  }
  return out;
}

}  // namespace

void ChatBinder::loadOlder(ChatPanel* panel, const QString& convId, quint64 beforeSeq) {
  if (panel == nullptr) return;
  MessageItems local;
  quint64 localOldest = 0;
  int serverLimit = kOlderPage;
  quint64 serverBefore = 0;
  if (beforeSeq != 0) {
    local = loadItems(convId, beforeSeq, kOlderPage, &localOldest);
    serverLimit = kOlderPage - int(local.size());
    serverBefore = localOldest != 0 ? localOldest : beforeSeq;
  }
  if (!api_ || serverLimit <= 0) {
    panel->prependHistory(convId, local, localOldest, true);
    pushShown(panel, local, false);
    return;
  }
  QPointer<ChatBinder> self(this);
  QPointer<ChatPanel> weak(panel);
  api_->request("GET", historyPath(convId, serverBefore, serverLimit), {},
                [self, weak, convId, beforeSeq, serverBefore, local, localOldest](const ApiResult& result) {
                  if (!self || !weak) return;
                  ChatEngine* engine = self->host_->engine();
                  if (result.ok() && engine != nullptr) {
                    const HistoryImport imported =
                        engine->importHistory(convId.toStdString(), result.data.toStdString(), serverBefore);
                    if (!imported.ok) {
                      weak->setHistoryState(convId, false, 1003);
                      return;
                    }
                    quint64 oldest = 0;
                    const MessageItems rows =
                        notShown(self->loadItems(convId, beforeSeq, kOlderPage, &oldest), weak->messageList());
                    weak->prependHistory(convId, rows, oldest, imported.hasMore);
                    if (weak->conversationId() == convId) self->pushShown(weak, rows, false);
                    return;
                  }
                  if (!local.isEmpty()) {
                    weak->prependHistory(convId, local, localOldest, true);
                    if (weak->conversationId() == convId) self->pushShown(weak, local, false);
                    return;
                  }
                  weak->setHistoryState(convId, result.networkError, result.code);
                });
}

void ChatBinder::pullUnreadOlder(ChatPanel* panel, const QString& convId, quint64 unreadCount, quint64 readSeq,
                                 quint64 beforeSeq, int pass, quint64 token) {
  if (panel == nullptr || !api_) return;
  QPointer<ChatBinder> self(this);
  QPointer<ChatPanel> weak(panel);
  api_->request("GET", historyPath(convId, beforeSeq, kPullPage), {},
                [self, weak, convId, unreadCount, readSeq, beforeSeq, pass, token](const ApiResult& result) {
                  if (!self || !weak || weak->conversationId() != convId) return;
                  if (weak->property("unreadPullToken").toULongLong() != token) return;
                  ChatEngine* engine = self->host_->engine();
                  if (!result.ok() || engine == nullptr) return;
                  const HistoryImport imported =
                      engine->importHistory(convId.toStdString(), result.data.toStdString(), beforeSeq);
                  if (!imported.ok) return;
                  const bool further = imported.hasMore && imported.minSeq != 0 &&
                                       (beforeSeq == 0 || imported.minSeq < beforeSeq) &&
                                       hasSeqGap(readSeq, imported.minSeq) && pass < kPullPasses;
                  if (further) {
                    self->pullUnreadOlder(weak, convId, unreadCount, readSeq, imported.minSeq, pass + 1, token);
                    return;
                  }
                  self->refreshUnreadAfterPull(weak, convId, unreadCount, readSeq);
                });
}

void ChatBinder::refreshUnreadAfterPull(ChatPanel* panel, const QString& convId, quint64 unreadCount,
                                        quint64 readSeq) {
  if (panel == nullptr) return;
  MessageListView* list = panel->messageList();
  if (panel->property("unreadJumpShownAtOpen").toBool() && !list->isUnreadJumpShown()) return;
  MessageStore* store = host_->store();
  if (store == nullptr) return;
  const std::vector<StoredMessage> newest = store->history(convId.toStdString(), 0, 1000);
  const std::string self = selfId_.toStdString();
  const UnreadMarks marks = unreadMarksBySeq(newest, self, readSeq, convId.startsWith(QLatin1String("g_")));
  if (marks.firstUnreadSeq == 0) return;
  loadBackTo(panel, convId, marks.firstUnreadSeq);
  const quint64 count = pickUnreadCount(unreadCount, countUnreadFromOthers(newest, self, readSeq));
  const bool mentionShown = list->unreadJumpText() == i18n_.tr(QStringLiteral("chat.mention_jump"));
  list->setUnreadMarks(marks.firstUnreadSeq, count, mentionShown ? marks.mentionSeq : 0);
}

bool ChatBinder::loadBackTo(ChatPanel* panel, const QString& convId, quint64 seq) {
  if (panel == nullptr || panel->conversationId() != convId || seq == 0) return false;
  MessageStore* store = host_->store();
  if (store == nullptr || !store->message(convId.toStdString(), seq)) return false;
  const std::vector<StoredMessage> newest = store->history(convId.toStdString(), 0, kLoadBackReach);
  qsizetype index = -1;
  for (size_t i = 0; i < newest.size(); ++i) {
    if (newest[i].seq == seq) {
      index = qsizetype(i);
      break;
    }
  }
  if (index < 0) return false;
  quint64 oldest = 0;
  const MessageItems rows =
      notShown(loadItems(convId, 0, int(qsizetype(newest.size()) - index), &oldest), panel->messageList());
  if (!rows.isEmpty()) {
    panel->prependHistory(convId, rows, oldest, true);
    pushShown(panel, rows, false);
  }
  return true;
}

}  // namespace pellumo::desktop
