// The "new group chat" flow: pick friends, create the group with a default name composed from their
// nicknames (the server names it when it can), then open the new conversation. The shell plugs in
// its windows and lists through the hooks; a null hook is skipped.
#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

#include "desktop/groups/picker_entry.h"

namespace pellumo {
class ContactBook;
}

namespace pellumo::desktop {

class ApiClient;
class I18n;
class MemberPickerDialog;

// The friends offered by the picker, in contact order, and their nicknames by user id (the nickname
// even when a remark is shown) for the default group name.
struct GroupChatCandidates {
  QList<PickerEntry> entries;
  QHash<QString, QString> nicknames;
};

[[nodiscard]] GroupChatCandidates groupChatCandidates(const ContactBook& contacts);

struct GroupChatCreation {
  ApiClient* api = nullptr;
  const I18n* i18n = nullptr;
  // The main window: parent of the picker; once it is gone a late reply is dropped.
  QPointer<QWidget> window;
  // Holds the request: the answer is dropped once it is gone.
  QObject* context = nullptr;
  // The signed-in user's nickname (profile, else the stored login).
  QString ownName;
  // Runs the picker modally and returns its result; null runs QDialog::exec.
  std::function<int(MemberPickerDialog&)> runPicker;
  // The conversation list and the title cache should load again.
  std::function<void()> refreshLists;
  // Shows the chats tab and the conversation.
  std::function<void(const QString& convId)> openConversation;
  // A toast on the main window's chat panel.
  std::function<void(const QString& text)> showToast;
};

// Picks at least two friends (the preset peer starts picked) and creates the group.
void createGroupChat(GroupChatCreation flow, const GroupChatCandidates& candidates, const QString& presetPeerId);

}  // namespace pellumo::desktop
