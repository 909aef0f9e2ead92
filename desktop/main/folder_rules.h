// The filter of a conversation folder, and the pure functions the folder bar, menus and editor use.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QJsonObject;

namespace pellumo::desktop {

struct ConversationItem;
class RowList;

struct FolderRules {
  QStringList include_types;     // "single", "group", "channel"
  QStringList include_conv_ids;
  QStringList exclude_conv_ids;
  QStringList pinned_conv_ids;   // first = topmost
  bool exclude_muted = false;
  bool exclude_read = false;
  bool exclude_archived = false;

  // All seven keys, also when empty or false.
  [[nodiscard]] QJsonObject toJson() const;
  [[nodiscard]] static FolderRules fromJson(const QJsonObject& object);
  // Whether the conversation belongs to the folder (reads id, unread, muted and archived).
  [[nodiscard]] bool matches(const ConversationItem& item) const;
  // What counts towards the folder's unread figure: an unread, unmuted conversation it holds.
  [[nodiscard]] bool countsUnread(const ConversationItem& item) const;

  bool operator==(const FolderRules&) const = default;
};

// Most folders a user may have, and most ids in one of the per-chat lists.
inline constexpr int kMaxFolders = 10;
inline constexpr int kMaxFolderChats = 100;
inline constexpr int kMaxFolderNameLength = 20;

// "single", "group" or "channel" from the id's prefix; empty for any other id.
[[nodiscard]] QString folderChatType(const QString& convId);

// The i18n key of the first rule the edit breaks; empty when it is valid.
[[nodiscard]] QString validateFolder(const QString& name, const FolderRules& rules);

// The folder's conversations: its pinned ones in pin order, then the others in the given order.
[[nodiscard]] QList<ConversationItem> folderConversations(const QList<ConversationItem>& items,
                                                          const FolderRules& rules);
// The same of shared rows; ids stay distinct when they were.
[[nodiscard]] RowList folderConversations(const RowList& items, const FolderRules& rules);

}  // namespace pellumo::desktop
