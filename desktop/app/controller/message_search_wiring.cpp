// The main window's message search off the GUI thread for the query shapes the store cannot
// answer quickly: one and two code points are read by LIKE, which for a pair found nowhere reads
// every stored text. Longer queries stay on the provider (the time-ordered full-text walk).
#include <QPointer>

#include <memory>
#include <vector>

#include "core/store/stored_message.h"
#include "desktop/app/controller/app_controller.h"
#include "desktop/host/engine_host.h"
#include "desktop/host/message_search_worker.h"
#include "desktop/main/list/message_hit.h"
#include "desktop/main/list/side_pane_search.h"
#include "desktop/main/window/main_window.h"

namespace pellumo::desktop {

void AppController::wireBackgroundMessageSearch(MainWindow* window, int limit) {
  if (!messageSearchWorker_) messageSearchWorker_ = std::make_unique<MessageSearchWorker>();
  SidePaneSearch* search = window->sidePaneSearch();
  if (search == nullptr) return;
  search->setMessageSearchRunner([this, limit](const QString& query, MessageSearchAnswer answer) {
    if (query.toUcs4().size() >= 3 || !engineHost() || !engineHost()->store()) return false;
    messageSearchWorker_->search(engineHost()->dbPath(), query, limit,
                                 [this, answer = std::move(answer)](const std::vector<StoredMessage>& rows) {
                                   answer(messageHitsOf(rows));
                                 });
    return true;
  });
}

}  // namespace pellumo::desktop
