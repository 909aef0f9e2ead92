#include "desktop/groups/group_chat_creation.h"

#include <QDialog>

#include "core/models/contact_book.h"
#include "desktop/groups/group_creation.h"
#include "desktop/groups/member_picker_dialog.h"
#include "desktop/ui/i18n.h"

namespace pellumo::desktop {
namespace {

constexpr int kMinimumPicks = 2;

}  // namespace

GroupChatCandidates groupChatCandidates(const ContactBook& contacts) {
  GroupChatCandidates out;
  for (const ContactEntry& entry : contacts.sorted()) {
    const QString id = QString::fromStdString(entry.friendId);
    out.entries.append(PickerEntry{id, QString::fromStdString(entry.displayName()), QString::fromStdString(entry.pinyin),
                                   QString::fromStdString(entry.pinyinAbbr)});
    out.nicknames.insert(id, QString::fromStdString(entry.nickname));
  }
  return out;
}

void createGroupChat(GroupChatCreation flow, const GroupChatCandidates& candidates, const QString& presetPeerId) {
  if (flow.api == nullptr || flow.i18n == nullptr) return;
  // The picker runs an event loop: the owner of the client and the texts may be gone after it.
  const bool hadContext = flow.context != nullptr;
  const QPointer<QObject> context(flow.context);
  // On the heap: the parent window may close while the picker runs and would delete it with itself.
  QPointer<MemberPickerDialog> picker =
      new MemberPickerDialog(*flow.i18n, flow.i18n->tr(QStringLiteral("group.create")), candidates.entries, {},
                             kMinimumPicks, flow.window.data());
  if (!presetPeerId.isEmpty()) picker->setPicked(presetPeerId, true);
  const int result = flow.runPicker ? flow.runPicker(*picker) : picker->exec();
  if (!picker || (hadContext && !context)) return;
  const QStringList picked = picker->pickedIds();
  delete picker;
  if (result != QDialog::Accepted) return;
  QString name = autoGroupName(groupNameParts(flow.ownName, picked, &candidates.nicknames));
  if (name.isEmpty()) name = flow.i18n->tr(QStringLiteral("group.default_name"));

  const bool hadWindow = !flow.window.isNull();
  const QPointer<QWidget> window = flow.window;
  const I18n* i18n = flow.i18n;
  createGroupAutoName(*flow.api, name, picked, flow.context,
                      [flow, window, hadWindow, i18n](int code, const QString& convId) {
                        if (hadWindow && !window) return;
                        if (code == 0) {
                          // Also when the reply named no group: it may exist, and the lists show it.
                          if (flow.refreshLists) flow.refreshLists();
                          if (!convId.isEmpty() && flow.openConversation) flow.openConversation(convId);
                          return;
                        }
                        if (!flow.showToast) return;
                        flow.showToast(code == -1 ? i18n->tr(QStringLiteral("common.network_error"))
                                                  : i18n->errorText(code));
                      });
}

}  // namespace pellumo::desktop
