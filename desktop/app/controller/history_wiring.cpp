// The chat history browser, jumping to a message and the providers of forward targets and history
// search. The browser's search runs on the message search worker: a rare pair of letters in a long
// chat reads every text of it, too long for the GUI thread.
#include "desktop/app/controller/history_wiring.h"

#include <QPointer>
#include <QVariant>
#include <QSet>
#include <QTimer>

#include <memory>
#include <vector>

#include "core/proto/message.pb.h"
#include "core/store/message_store.h"
#include "desktop/main/archive_row_ids.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/chat_neighbours.h"
#include "desktop/app/controller/message_search_wiring.h"
#include "desktop/auth/session.h"
#include "desktop/chat/actions/chat_window.h"
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/dialogs/forward_dialog.h"
#include "desktop/chat/history/chat_history_dialog.h"
#include "desktop/chat/history/history_items.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/directory/title_cache.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/file_names.h"
#include "desktop/host/message_search_worker.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/main/window/main_window.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {

namespace {

// Newest matches of one conversation the browser's search shows.
constexpr int kHistorySearchLimit = 500;
// Entries one category of the browser collects.
constexpr int kHistoryItemLimit = 3000;
// The conversation a history browser belongs to.
constexpr char kBrowserConvProperty[] = "historyConvId";

QList<HistorySearchHit> historyHitsOf(const QString& convId, const std::vector<StoredMessage>& rows) {
  QList<HistorySearchHit> hits;
  hits.reserve(qsizetype(rows.size()));
  for (const StoredMessage& message : rows) {
    const QString text = QString::fromStdString(message.text);
    hits.append(HistorySearchHit{convId, message.seq, message.type == v1::MSG_FILE ? displayFileName(text) : text,
                                 message.sendTimeMs});
  }
  return hits;
}

}  // namespace

HistoryWiring::HistoryWiring(Account& account, MessageSearchWiring& search, const ChatNeighbours& neighbours)
    : account_(account), search_(search), neighbours_(neighbours) {}

HistoryWiring::~HistoryWiring() = default;

void HistoryWiring::wireBinder(ChatBinder& binder) {
  binder.forwardTargetsProvider = [this] { return forwardTargets(); };
  binder.memberRoleOf = [this](const QString& convId, const QString& userId) {
    return account_.titleCache() ? account_.titleCache()->roleOf(convId, userId) : 0;
  };
}

// ---- the history browser ----

void HistoryWiring::openChatHistory(ChatPanel* panel, const QString& convId) {
  EngineHost* host = account_.engineHost();
  if (!panel || !host || convId.isEmpty()) return;
  // A locked chat shows nothing of itself until it is unlocked.
  if (neighbours_.isPanelGated(panel, convId)) return;
  // One browser per panel. The main window's panel changes conversations: a browser left open for
  // another one gives way.
  if (auto* open = panel->findChild<ChatHistoryDialog*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (open->property(kBrowserConvProperty).toString() == convId) {
      open->raise();
      open->activateWindow();
      return;
    }
    delete open;
  }

  auto search = [this, convId](const QString& query) { return historySearch(convId, query); };
  // Named after its own conversation, also when asked from an information panel.
  MainWindow* window = account_.mainWindow();
  const QString title = window ? window->displayTitle(convId) : QString();
  auto* dialog = new ChatHistoryDialog(title.isEmpty() ? panel->title() : title, search, account_.i18n(), panel);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setProperty(kBrowserConvProperty, convId);
  MessageSearchWorker* worker = &search_.worker();
  // Each browser's queries supersede only its own; a closed browser's query is not run.
  const MessageSearchWorker::Lane lane = MessageSearchWorker::newLane();
  connect(dialog, &QObject::destroyed, &search_, [lane] { MessageSearchWorker::dropPending(lane); });
  dialog->setSearchRunner([this, worker, convId, lane](const QString& query, ChatHistoryDialog::SearchAnswer answer) {
    EngineHost* engine = account_.engineHost();
    if (!engine || !engine->store()) return false;
    worker->searchInConversation(
        lane, engine->dbPath(), convId, query, kHistorySearchLimit,
        [convId, answer = std::move(answer)](const std::vector<StoredMessage>& rows) { answer(historyHitsOf(convId, rows)); });
    return true;
  });
  dialog->setItemProvider([this, convId](HistoryCategory category) { return historyItems(convId, category); });
  TitleCache* titles = account_.titleCache();
  if (convId.startsWith(QLatin1String("g_")) && titles) {
    titles->ensureGroupMembers(convId);
    // The member tab asks for the ids when it shows them and names the rows it paints: a group of
    // 100,000 is not named whole, at a keystroke or at a title arriving.
    dialog->setMemberSource([this, convId] { return historyMembers(convId); });
    connect(titles, &TitleCache::changed, dialog, &ChatHistoryDialog::onMembersChanged);
  }
  QPointer<ChatPanel> target(panel);
  connect(dialog, &ChatHistoryDialog::messageRequested, this, [this, target, convId](qulonglong seq) {
    if (!target) return;
    // Sequences count per conversation: a panel showing another one gets this one back first.
    if (target->conversationId() == convId) {
      target->jumpToMessage(seq);
      return;
    }
    showConversationAt(convId, seq);
  });
  dialog->show();
}

QList<HistorySearchHit> HistoryWiring::historySearch(const QString& convId, const QString& query) const {
  EngineHost* host = account_.engineHost();
  MessageStore* store = host ? host->store() : nullptr;
  if (!store || convId.isEmpty()) return {};
  // Searched inside the conversation: newer matches elsewhere cannot crowd out its own.
  return historyHitsOf(convId, store->searchInConversation(convId.toStdString(), query.toStdString(), kHistorySearchLimit));
}

QList<HistoryItem> HistoryWiring::historyItems(const QString& convId, HistoryCategory category) const {
  EngineHost* host = account_.engineHost();
  MessageStore* store = host ? host->store() : nullptr;
  if (!store || convId.isEmpty()) return {};
  HistorySource source;
  source.store = store;
  source.filesDir = host->filesDir().toStdString();
  source.selfId = account_.session().user_id.toStdString();
  return collectHistoryItems(source, convId, category, kHistoryItemLimit);
}

LazyNames HistoryWiring::historyMembers(const QString& convId) const {
  TitleCache* titles = account_.titleCache();
  if (!titles) return {};
  QPointer<TitleCache> cache(titles);
  const QString unknown = account_.i18n().tr(QStringLiteral("conv.title.user"));
  return LazyNames(titles->cachedMemberIds(convId), [cache, convId, unknown](const QString& userId) {
    const QString name = cache ? cache->memberName(convId, userId) : QString();
    return name.isEmpty() ? unknown : name;
  });
}

// ---- jumping to a message ----

void HistoryWiring::showConversationAt(const QString& convId, quint64 seq) {
  MainWindow* main = account_.mainWindow();
  if (!main || convId.isEmpty()) return;
  ChatPanel* panel = nullptr;
  if (ChatWindow* window = main->findChatWindow(convId)) {
    desktop::showAndRaise(window);
    window->activateWindow();
    panel = window->panel();
  } else {
    main->showAndRaise();
    main->showChatsTab();
    main->showConversation(convId);
    if (!account_.mainWindow()) return;
    panel = account_.mainWindow()->chatPanel();
  }
  if (seq == 0) return;
  // The panel loads the conversation first; the jump waits for the next turn of the event loop.
  QPointer<ChatPanel> target(panel);
  QTimer::singleShot(0, this, [target, convId, seq] {
    if (target && target->conversationId() == convId) target->jumpToMessage(seq);
  });
}

// ---- forward targets ----

QList<ForwardTarget> HistoryWiring::forwardTargets() const {
  ConversationSync* sync = account_.conversationSync();
  return sync ? forwardTargetsOf(sync->items()) : QList<ForwardTarget>();
}

QList<ForwardTarget> HistoryWiring::forwardTargetsOf(const QList<ConversationItem>& rows) {
  QList<ForwardTarget> targets;
  targets.reserve(rows.size());
  QSet<QString> seen;
  for (const ConversationItem& row : rows) {
    // The list's own entries are no conversations; a repeated id is offered once.
    if (row.id.isEmpty() || row.id == kArchiveRowId || row.id == kArchiveBackRowId) continue;
    if (seen.contains(row.id)) continue;
    seen.insert(row.id);
    targets.append(ForwardTarget{row.id, row.title});
  }
  return targets;
}

}  // namespace pellumo::desktop
