// The title snapshot of TitleCache: written whole, merged back on restore.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <map>

#include "desktop/directory/directory_text.h"
#include "desktop/directory/title_cache.h"
#include "desktop/host/account_id.h"

namespace pellumo::desktop {
namespace {

constexpr int kSnapshotVersion = 1;

// In key order: each insert then lands at the document's end instead of moving what follows.
void insertAll(QJsonObject& target, const QHash<QString, QString>& source) {
  const std::map<QString, QString> sorted(source.constKeyValueBegin(), source.constKeyValueEnd());
  for (const auto& [key, value] : sorted) target.insert(key, value);
}

QJsonObject friendObject(const ContactEntry& entry) {
  QJsonArray tags;
  for (const std::string& tag : entry.tags) tags.append(fromUtf8Text(tag));
  QJsonObject object;
  object.insert(QStringLiteral("friend_id"), fromUtf8Text(entry.friendId));
  object.insert(QStringLiteral("remark"), fromUtf8Text(entry.remark));
  object.insert(QStringLiteral("nickname"), fromUtf8Text(entry.nickname));
  object.insert(QStringLiteral("avatar_file_id"), fromUtf8Text(entry.avatarFileId));
  object.insert(QStringLiteral("initial"), fromUtf8Text(entry.initial));
  object.insert(QStringLiteral("pinyin"), fromUtf8Text(entry.pinyin));
  object.insert(QStringLiteral("pinyin_abbr"), fromUtf8Text(entry.pinyinAbbr));
  object.insert(QStringLiteral("source"), fromUtf8Text(entry.source));
  object.insert(QStringLiteral("star"), entry.starred);
  object.insert(QStringLiteral("tags"), tags);
  object.insert(QStringLiteral("version"), QString::number(entry.version));
  return object;
}

QJsonArray namedList(const TitleCache::TitleEntries& entries) {
  QJsonArray list;
  for (const auto& [id, name] : entries) {
    QJsonObject item;
    item.insert(QStringLiteral("conv_id"), fromUtf8Text(id));
    item.insert(QStringLiteral("name"), fromUtf8Text(name));
    list.append(item);
  }
  return list;
}

// {"<member>": <array>} as compact UTF-8 text, the form the book loaders read.
std::string wrapped(const QString& member, const QJsonValue& array) {
  QJsonObject object;
  object.insert(member, array.isArray() ? array.toArray() : QJsonArray());
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

QByteArray TitleCache::snapshot() const {
  // The snapshot is written again after every change of names: it holds the first friends and
  // pictures up to a bound, whatever the length of the lists (a friend list that was cut is read
  // whole again at the next start).
  const std::vector<ContactEntry> friends = contacts_->sorted(kSnapshotFriends);
  const bool friendsCut = friends.size() < contacts_->friends.size();

  // Later sources win: friends over looked-up users over grid members over local entries. Taken
  // in that order, each id once, up to the bound; a sorted map keeps the document's inserts at its end.
  std::map<QString, QString> pictures;
  const auto take = [&pictures](const QString& id, const QString& fileId) {
    if (pictures.size() < size_t(kSnapshotUsers)) pictures.emplace(id, fileId);
  };
  for (const ContactEntry& entry : friends) {
    take(fromUtf8Text(entry.friendId), entry.avatarFileId == "0" ? QString() : fromUtf8Text(entry.avatarFileId));
  }
  for (const QHash<QString, QString>* source : {&userAvatars_, &gridUserAvatars_, &localAvatars_}) {
    for (auto it = source->constBegin(); it != source->constEnd(); ++it) take(it.key(), it.value());
  }
  QJsonObject users;
  for (const auto& [id, fileId] : pictures) users.insert(id, fileId);

  QJsonObject convs;
  insertAll(convs, convAvatars_);

  // Each grid member with the name its tile and the group's chat show: a member who is no friend
  // has it from a look-up, which a start without the server cannot make.
  QJsonObject grids;
  QStringList gridConvs = gridMemberIds_.keys();
  std::sort(gridConvs.begin(), gridConvs.end());
  for (const QString& convId : std::as_const(gridConvs)) {
    const QHash<QString, QString> avatars = gridAvatars_.value(convId);
    QJsonArray members;
    for (const QString& userId : gridMemberIds_.value(convId)) {
      QJsonArray member{userId, avatars.value(userId)};
      const QString name = memberNameNoRemark(convId, userId);
      if (!name.isEmpty()) member.append(name);
      members.append(member);
    }
    grids.insert(convId, members);
  }

  // The member counts the groups' titles show.
  std::map<QString, int> positive;
  for (auto it = groupMemberCounts_.constBegin(); it != groupMemberCounts_.constEnd(); ++it) {
    if (it.value() > 0) positive.emplace(it.key(), it.value());
  }
  QJsonObject counts;
  for (const auto& [convId, count] : positive) counts.insert(convId, count);

  QJsonArray friendList;
  for (const ContactEntry& entry : friends) friendList.append(friendObject(entry));

  QJsonObject document;
  document.insert(QStringLiteral("v"), kSnapshotVersion);
  document.insert(QStringLiteral("users"), users);
  document.insert(QStringLiteral("convs"), convs);
  document.insert(QStringLiteral("grids"), grids);
  document.insert(QStringLiteral("counts"), counts);
  document.insert(QStringLiteral("friends"), friendList);
  if (friendsCut) document.insert(QStringLiteral("friends_cut"), true);
  document.insert(QStringLiteral("groups"), namedList(book_.groupsByName()));
  document.insert(QStringLiteral("channels"), namedList(channelEntries()));
  return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

void TitleCache::restoreSnapshot(const QByteArray& bytes) {
  const QJsonObject document = QJsonDocument::fromJson(bytes).object();
  const QJsonValue version = document.value(QStringLiteral("v"));
  // Only a number that is exactly the version: "1" as text or 1.5 belong to no format we know.
  if (!version.isDouble() || version.toDouble() != kSnapshotVersion) return;

  const QJsonObject users = document.value(QStringLiteral("users")).toObject();
  for (auto it = users.constBegin(); it != users.constEnd(); ++it) {
    localAvatars_.insert(it.key(), it.value().toString());
  }

  const QJsonObject convs = document.value(QStringLiteral("convs")).toObject();
  for (auto it = convs.constBegin(); it != convs.constEnd(); ++it) {
    if (!convAvatars_.contains(it.key())) convAvatars_.insert(it.key(), it.value().toString());
  }

  const QJsonObject grids = document.value(QStringLiteral("grids")).toObject();
  for (auto it = grids.constBegin(); it != grids.constEnd(); ++it) {
    if (gridMemberIds_.contains(it.key())) continue;
    QStringList ids;
    QHash<QString, QString> avatars;
    QHash<QString, QString> names;
    for (const QJsonValue& element : it.value().toArray()) {
      const QJsonArray member = element.toArray();
      const QString userId = member.at(0).toString();
      // Only account ids: a member the last run alone named is asked for by its id.
      if (!isAccountId(utf8Text(userId)) || ids.size() >= kGridMemberLimit) continue;
      ids.append(userId);
      avatars.insert(userId, member.at(1).toString());
      const QString name = member.at(2).toString();
      if (!name.isEmpty()) names.insert(userId, name);
    }
    gridMemberIds_.insert(it.key(), ids);
    gridAvatars_.insert(it.key(), avatars);
    if (names.isEmpty())
      lastRunNames_.remove(it.key());
    else
      lastRunNames_.insert(it.key(), names);
  }

  // The server's group list replaces the counts as a whole; until then the saved ones stand.
  if (groupMemberCounts_.isEmpty()) {
    const QJsonObject counts = document.value(QStringLiteral("counts")).toObject();
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
      const int count = it.value().toInt();
      if (count > 0) groupMemberCounts_.insert(it.key(), count);
    }
  }

  const std::string friends = wrapped(QStringLiteral("friends"), document.value(QStringLiteral("friends")));
  (void)book_.loadFriends(friends);
  ContactBook& contacts = ownContacts();
  (void)contacts.load(friends);
  // Only the first friends were kept: the next list asked for is the whole one.
  if (document.value(QStringLiteral("friends_cut")).toBool()) {
    book_.friendsVersion = 0;
    contacts.version = 0;
  }
  ++contactsRevision_;
  if (book_.groupOrder.empty()) {
    (void)book_.loadGroups(wrapped(QStringLiteral("groups"), document.value(QStringLiteral("groups"))));
    groupRows_.clear();
    for (const auto& [id, title] : book_.groupsByName()) groupRows_.append({fromUtf8Text(id), fromUtf8Text(title)});
  }
  if (book_.channelOrder.empty()) {
    (void)book_.loadChannels(wrapped(QStringLiteral("channels"), document.value(QStringLiteral("channels"))));
  }
  ++listsRevision_;
  emit changed();
}

}  // namespace pellumo::desktop
