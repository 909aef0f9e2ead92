/*
 * Decides which conversations a folder holds and in what order, converts its rules to and from
 * JSON, and checks an edit before it is accepted. One membership test serves both the unread
 * figure and the two functions that build a folder's rows. Those builders put pinned rows first,
 * by their place in the pin list, and leave the others in the order given. Validation keeps the id
 * lists consistent with each other, but reading from JSON does not run it.
 */
#include "desktop/main/folder_rules.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

#include "desktop/main/conversation_item.h"
#include "desktop/main/row_list.h"

namespace pellumo::desktop {

namespace {

QJsonArray toArray(const QStringList& list) { return QJsonArray::fromStringList(list); }

// Every element taken as text; a non-string stays in the list as an empty text.
QStringList readList(const QJsonObject& object, const char* key) {
  QStringList out;
  const QJsonValue value = object.value(QLatin1String(key));
  // A missing key and a value of another type both give an empty list.
  if (!value.isArray()) return out;
  for (const QJsonValue& element : value.toArray()) out.append(element.toString());
  return out;
}

// Only a JSON true counts: a number such as 1 or the text "true" reads as false.
bool readFlag(const QJsonObject& object, const char* key) { return object.value(QLatin1String(key)).toBool(false); }

// Counts a surrogate pair as one, so a letter and an emoji outside the 16-bit range count 2 where
// size() says 3. A lone surrogate counts as one.
qsizetype codePoints(const QString& text) {
  qsizetype count = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
    ++count;
  }
  return count;
}

}  // namespace

QJsonObject FolderRules::toJson() const {
  QJsonObject o;
  o.insert(QStringLiteral("include_types"), toArray(include_types));
  o.insert(QStringLiteral("include_conv_ids"), toArray(include_conv_ids));
  o.insert(QStringLiteral("exclude_conv_ids"), toArray(exclude_conv_ids));
  o.insert(QStringLiteral("pinned_conv_ids"), toArray(pinned_conv_ids));
  o.insert(QStringLiteral("exclude_muted"), exclude_muted);
  o.insert(QStringLiteral("exclude_read"), exclude_read);
  o.insert(QStringLiteral("exclude_archived"), exclude_archived);
  return o;
}

// Absent keys leave empty lists and false flags. Limits and conflicts between lists are not
// checked here.
FolderRules FolderRules::fromJson(const QJsonObject& object) {
  FolderRules rules;
  rules.include_types = readList(object, "include_types");
  rules.include_conv_ids = readList(object, "include_conv_ids");
  rules.exclude_conv_ids = readList(object, "exclude_conv_ids");
  rules.pinned_conv_ids = readList(object, "pinned_conv_ids");
  rules.exclude_muted = readFlag(object, "exclude_muted");
  rules.exclude_read = readFlag(object, "exclude_read");
  rules.exclude_archived = readFlag(object, "exclude_archived");
  return rules;
}

// The two cheap tests come first, sparing most read or muted rows the list searches in matches.
bool FolderRules::countsUnread(const ConversationItem& item) const {
  return item.unread != 0 && !item.muted && matches(item);
}

// The order decides. A pin wins over everything after it, so a pinned muted chat stays even with
// exclude_muted. Being included by id only gets a chat past the type test: the exclusions still
// apply to it.
bool FolderRules::matches(const ConversationItem& item) const {
  if (pinned_conv_ids.contains(item.id)) return true;
  if (!include_types.contains(folderChatType(item.id)) && !include_conv_ids.contains(item.id)) return false;
  if (exclude_conv_ids.contains(item.id)) return false;
  if (exclude_muted && item.muted) return false;
  // A chat only marked unread, with nothing unread, counts as read.
  if (exclude_read && item.unread == 0) return false;
  if (exclude_archived) return !item.archived;
  return true;
}

QString folderChatType(const QString& convId) {
  if (convId.startsWith(QLatin1String("s_"))) return QStringLiteral("single");
  if (convId.startsWith(QLatin1String("g_"))) return QStringLiteral("group");
  if (convId.startsWith(QLatin1String("c_"))) return QStringLiteral("channel");
  return {};
}

// Rules are checked in a fixed order and the first broken one is reported. Limits are inclusive: a
// trimmed name of 20 code points passes and 21 fails, as do 100 and 101 ids in a list.
QString validateFolder(const QString& name, const FolderRules& rules) {
  const qsizetype length = codePoints(name.trimmed());
  if (length < 1 || length > kMaxFolderNameLength) return QStringLiteral("folder.name_invalid");
  if (rules.include_conv_ids.size() > kMaxFolderChats || rules.exclude_conv_ids.size() > kMaxFolderChats ||
      rules.pinned_conv_ids.size() > kMaxFolderChats)
    return QStringLiteral("folder.too_many_chats");
  // Pins alone do not make a folder, since each must also be in the included list.
  if (rules.include_types.isEmpty() && rules.include_conv_ids.isEmpty()) return QStringLiteral("folder.empty_rules");
  const QSet<QString> included(rules.include_conv_ids.begin(), rules.include_conv_ids.end());
  // No id may be both included and excluded. As pins must be included too, a valid folder has no
  // pinned id that is also excluded.
  for (const QString& id : rules.exclude_conv_ids) {
    if (included.contains(id)) return QStringLiteral("folder.conflict");
  }
  for (const QString& id : rules.pinned_conv_ids) {
    if (!included.contains(id)) return QStringLiteral("folder.conflict");
  }
  return {};
}

namespace {

// With pins b, a and rows a, x, b the result is b, a, x. The pinned entries point into the given
// list, so its iteration must yield the stored rows themselves, not temporaries.
template <typename List>
QList<ConversationItem> collectFolder(const List& items, const FolderRules& rules) {
  QList<QPair<qsizetype, const ConversationItem*>> pinned;
  QList<ConversationItem> rest;
  for (const ConversationItem& item : items) {
    if (!rules.matches(item)) continue;
    // Finds the first occurrence, so an id pinned twice takes its topmost place.
    const qsizetype pinIndex = rules.pinned_conv_ids.indexOf(item.id);
    if (pinIndex >= 0)
      pinned.append({pinIndex, &item});
    else
      rest.append(item);
  }
  // Rows sharing an id share a pin index; the stable sort keeps them in their given order.
  std::stable_sort(pinned.begin(), pinned.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QList<ConversationItem> out;
  out.reserve(pinned.size() + rest.size());
  for (const auto& entry : pinned) out.append(*entry.second);
  out.append(rest);
  return out;
}

}  // namespace

QList<ConversationItem> folderConversations(const QList<ConversationItem>& items, const FolderRules& rules) {
  return collectFolder(items, rules);
}

// The folder's rows are the list's very rows: an update of a long list copies none of them.
RowList folderConversations(const RowList& items, const FolderRules& rules) {
  std::vector<std::pair<qsizetype, RowList::Shared>> pinned;
  std::vector<RowList::Shared> out;
  for (auto at = items.begin(); at != items.end(); ++at) {
    if (!rules.matches(*at)) continue;
    const qsizetype pinIndex = rules.pinned_conv_ids.indexOf(at->id);
    if (pinIndex >= 0)
      pinned.emplace_back(pinIndex, at.shared());
    else
      out.push_back(at.shared());
  }
  std::stable_sort(pinned.begin(), pinned.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<RowList::Shared> first;
  first.reserve(pinned.size());
  for (auto& entry : pinned) first.push_back(std::move(entry.second));
  // The unpinned rows are already in place, so the sorted pins go in front of them. Only the
  // shared handles are moved.
  out.insert(out.begin(), std::make_move_iterator(first.begin()), std::make_move_iterator(first.end()));
  // Choosing and reordering rows can't create a repeated id, so the input's answer holds for the
  // result.
  return RowList::taking(std::move(out), items.hasDistinctIds());
}

}  // namespace pellumo::desktop
