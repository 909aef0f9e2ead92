// Older history: local pages, server pages written into the store first, the pull of unread
// messages not stored yet, and loading the list back to a stored message.
#include <QLatin1String>

#include <algorithm>
#include <functional>

#include "core/engine/chat_engine.h"
#include "core/engine/history_page.h"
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

// A history page is read where its answer is decoded, off the GUI thread when long: a page of
// any length leaves the GUI thread no more than the rows asked for to store.
std::function<HistoryPage(const ApiResult&)> pageReader(const QString& convId, quint64 beforeSeq, int limit) {
  return [conv = convId.toStdString(), beforeSeq, limit](const ApiResult& result) {
    return readHistoryPage(conv, result.data.toStdString(), beforeSeq, size_t(std::max(limit, 0)));
  };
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
  api_->requestRead<HistoryPage>(
      "GET", historyPath(convId, serverBefore, serverLimit), {}, {}, pageReader(convId, serverBefore, serverLimit),
      [self, weak, convId, beforeSeq, local, localOldest](const ApiResult& result, const HistoryPage& page) {
        if (!self || !weak) return;
        ChatEngine* engine = self->host_->engine();
        if (result.ok() && engine != nullptr) {
          const HistoryImport imported = engine->storeHistory(convId.toStdString(), page);
          if (!imported.ok) {
            // What the store holds above the rows shows all the same; the bar tells of the answer.
            if (!local.isEmpty()) {
              weak->prependHistory(convId, local, localOldest, true);
              if (weak->conversationId() == convId) self->pushShown(weak, local, false);
            }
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

void ChatBinder::loadNewer(ChatPanel* panel, const QString& convId, quint64 afterSeq) {
  if (panel == nullptr || panel->conversationId() != convId) return;
  MessageListView* list = panel->messageList();
  MessageStore* store = host_->store();
  if (store == nullptr || !list->hasNewerRows() || afterSeq == 0) return;
  const std::string conv = convId.toStdString();
  const quint64 stamp = store->changeStamp();
  const std::vector<StoredMessage> next = store->historyAfter(conv, afterSeq, kNewerPage);
  if (store->lastHistoryFailed()) return;
  if (int(next.size()) < kNewerPage) {
    // The newest messages are in reach: the rows after the last one held, as the newest page has
    // them (unsent ones too), join the list.
    quint64 oldest = 0;
    const MessageItems page = loadItems(convId, 0, int(next.size()) + kFirstPage, &oldest);
    if (lastReadFailed_) return;
    const QStringList held = list->rowKeysFrom(std::max(0, list->rowCount() - 1));
    qsizetype at = -1;
    for (qsizetype i = page.size() - 1; i >= 0 && !held.isEmpty(); --i) {
      if (page[i].key == held.last()) {
        at = i;
        break;
      }
    }
    if (at < 0) {
      showNewest(panel);
      return;
    }
    const MessageItems tail = page.mid(at + 1);
    list->appendStoredItems(tail, true);
    pushShown(panel, tail, false);
    stateOf(panel).countedSeq = 0;
    markSynced(panel, convId, stamp);
    reportReadIfVisible(panel);
    return;
  }
  quint64 oldest = 0;
  const MessageItems rows = notShown(loadItems(convId, next.back().seq + 1, int(next.size()), &oldest), list);
  if (lastReadFailed_) return;
  list->appendStoredItems(rows, false);
  pushShown(panel, rows, false);
  reportReadIfVisible(panel);
}

void ChatBinder::pullUnreadOlder(ChatPanel* panel, const QString& convId, quint64 unreadCount, quint64 readSeq,
                                 quint64 beforeSeq, int pass, quint64 token) {
  if (panel == nullptr || !api_) return;
  QPointer<ChatBinder> self(this);
  QPointer<ChatPanel> weak(panel);
  api_->requestRead<HistoryPage>(
      "GET", historyPath(convId, beforeSeq, kPullPage), {}, {}, pageReader(convId, beforeSeq, kPullPage),
      [self, weak, convId, unreadCount, readSeq, beforeSeq, pass, token](const ApiResult& result, const HistoryPage& page) {
        if (!self || !weak || weak->conversationId() != convId) return;
        if (weak->property("unreadPullToken").toULongLong() != token) return;
        ChatEngine* engine = self->host_->engine();
        if (!result.ok() || engine == nullptr) return;
        const HistoryImport imported = engine->storeHistory(convId.toStdString(), page);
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
  // The rows are read back to the first unread one when the list can hold them; else the jump
  // reads it when asked for.
  loadBackTo(panel, convId, marks.firstUnreadSeq, false);
  const quint64 count = pickUnreadCount(unreadCount, countUnreadFromOthers(newest, self, readSeq));
  const bool mentionShown = list->unreadJumpText() == i18n_.tr(QStringLiteral("chat.mention_jump"));
  list->setUnreadMarks(marks.firstUnreadSeq, count, mentionShown ? marks.mentionSeq : 0);
}

bool ChatBinder::loadBackTo(ChatPanel* panel, const QString& convId, quint64 seq, bool mayReplace) {
  if (panel == nullptr || panel->conversationId() != convId || seq == 0) return false;
  MessageStore* store = host_->store();
  const std::string conv = convId.toStdString();
  if (store == nullptr || !store->message(conv, seq)) return false;
  MessageListView* list = panel->messageList();
  // Above the rows held and within what the list can hold besides them: the rows from the message
  // up to the first one held are read.
  const quint64 oldestHeld = list->oldestSeq();
  const int room = MessageListView::kHeldRows + MessageListView::kDropSlack - list->rowCount();
  if (oldestHeld != 0 && seq < oldestHeld && room > 0) {
    const std::vector<StoredMessage> above = store->history(conv, oldestHeld, std::min(room, kLoadBackReach));
    for (size_t i = 0; i < above.size(); ++i) {
      if (above[i].seq != seq) continue;
      quint64 oldest = 0;
      const MessageItems rows = notShown(loadItems(convId, oldestHeld, int(above.size() - i), &oldest), list);
      if (!rows.isEmpty()) {
        panel->prependHistory(convId, rows, oldest, true);
        pushShown(panel, rows, false);
      }
      return true;
    }
  }
  if (!mayReplace) return false;
  // Otherwise a stretch around the message takes the list's place: as many rows above it as below,
  // the newest ones joining as the reader scrolls down.
  const int half = MessageListView::kHeldRows / 4;
  const quint64 stamp = store->changeStamp();
  quint64 oldest = 0;
  MessageItems rows = loadItems(convId, seq + 1, half, &oldest);
  if (lastReadFailed_) return false;
  const std::vector<StoredMessage> below = store->historyAfter(conv, seq, half);
  if (!below.empty()) rows += loadItems(convId, below.back().seq + 1, int(below.size()), nullptr);
  if (lastReadFailed_) return false;
  ++reloads_;
  stateOf(panel).countedSeq = 0;
  panel->replaceRows(convId, rows, oldest, true, false);
  pushShown(panel, rows, true);
  markSynced(panel, convId, stamp);
  countUnseenBelow(panel, convId);
  return true;
}

}  // namespace pellumo::desktop
