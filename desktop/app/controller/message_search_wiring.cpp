// The main window's message search off the GUI thread for the query shapes the store cannot
// answer quickly: one and two code points are read by LIKE, which for a pair found nowhere reads
// every stored text. Longer queries stay on the provider (the time-ordered full-text walk).
#include "desktop/app/controller/message_search_wiring.h"

#include <utility>

#include "core/store/message_store.h"
#include "core/store/stored_message.h"
#include "desktop/app/controller/account.h"
#include "desktop/app/controller/speech_search_dictation.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/file_names.h"
#include "desktop/host/message_search_worker.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/main/list/message_hit.h"
#include "desktop/main/list/side_pane_search.h"
#include "desktop/main/window/main_window.h"

namespace pellumo::desktop {

namespace {

constexpr int kMessageSearchLimit = 50;
constexpr int kFileMessageType = 6;

}  // namespace

MessageSearchWiring::MessageSearchWiring(std::function<Account*()> account) : account_(std::move(account)) {}

MessageSearchWiring::~MessageSearchWiring() = default;

MessageSearchWorker& MessageSearchWiring::worker() {
  if (!worker_) worker_ = std::make_unique<MessageSearchWorker>();
  return *worker_;
}

void MessageSearchWiring::wireMainWindow(MainWindow* window) {
  window->setMessageSearchProvider([this](const QString& query) {
    const Account* account = account_();
    EngineHost* host = account ? account->engineHost() : nullptr;
    if (!host || !host->store()) return QList<MessageHit>();
    return messageHitsOf(host->store()->search(query.toStdString(), kMessageSearchLimit));
  });
  static_cast<void>(worker());
  SidePaneSearch* search = window->sidePaneSearch();
  if (search == nullptr) return;
  // Voice typing in the search goes through the platform's recogniser, as the composer's does.
  search->setDictationFactory([](QObject* parent) -> SearchDictation* { return new SpeechSearchDictation(parent); });
  search->setMessageSearchRunner([this](const QString& query, MessageSearchAnswer answer) {
    const Account* account = account_();
    EngineHost* host = account ? account->engineHost() : nullptr;
    if (query.toUcs4().size() >= 3 || !host || !host->store()) return false;
    worker_->search(host->dbPath(), query, kMessageSearchLimit,
                    [this, answer = std::move(answer)](const std::vector<StoredMessage>& rows) {
                      answer(messageHitsOf(rows));
                    });
    return true;
  });
}

QList<MessageHit> MessageSearchWiring::messageHitsOf(const std::vector<StoredMessage>& rows) const {
  const Account* account = account_();
  ConversationSync* sync = account ? account->conversationSync() : nullptr;
  QList<MessageHit> hits;
  for (const StoredMessage& message : rows) {
    const QString convId = QString::fromStdString(message.convId);
    if (sync && sync->isChatLocked(convId)) continue;
    const bool file = message.type == kFileMessageType;
    const QString text = QString::fromStdString(message.text);
    hits.append(MessageHit{convId, message.seq, file ? displayFileName(text) : text, message.sendTimeMs, file});
  }
  return hits;
}

}  // namespace pellumo::desktop
