// The connections of the binder's smaller features, made once when the binder is created.
#include "desktop/chat/binder/chat_binder.h"
#include "desktop/chat/list/message_list_view.h"
#include "desktop/chat/panel/chat_panel.h"
#include "desktop/host/engine_host.h"

namespace pellumo::desktop {

// Panel wiring runs inside addPanelBinding, and each handler captures its panel because the list's
// signals carry only a row key; the panel tells the handlers which conversation that key belongs
// to.
void ChatBinder::installFeatures() {
  connect(host_, &EngineHost::readMembersResult, this, &ChatBinder::onReadMembersResult);
  reminderMarks = [this](ChatPanel* panel) { showReminderMarks(panel); };
  addPanelBinding([this](ChatPanel* panel) {
    MessageListView* list = panel->messageList();
    connect(list, &MessageListView::readMembersRequested, this,
            [this, panel](const QString& key) { showReadMembers(panel, key); });
    connect(list, &MessageListView::remindRequested, this,
            [this, panel](const QString& key, bool remind) { onRemindRequested(panel, key, remind); });
    // Both switches take the state of api_ at the moment the binding runs. Nothing here turns them
    // on or off again if api_ changes afterwards, so a later change needs its own call on the
    // lists already bound.
    list->setToTextEnabled(!api_.isNull());
    list->setTranslateEnabled(!api_.isNull());
    connect(list, &MessageListView::toTextRequested, this,
            [this, panel](const QString& key) { requestTranscript(panel, key); });
    connect(list, &MessageListView::hideTextRequested, this,
            [this, panel](const QString& key) { hideTranscript(panel, key); });
    connect(list, &MessageListView::translateRequested, this,
            [this, panel](const QString& key) { requestTranslation(panel, key); });
    connect(list, &MessageListView::hideTranslationRequested, this,
            [this, panel](const QString& key) { hideTranslation(panel, key); });
  });
}

}  // namespace pellumo::desktop
