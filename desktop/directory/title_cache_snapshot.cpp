// The title snapshot of TitleCache: written whole, merged back on restore.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <map>

#include "desktop/directory/directory_text.h"
#include "desktop/directory/title_cache.h"
#include "desktop/directory/title_snapshot_state.h"
#include "desktop/host/account_id.h"

namespace pellumo::desktop {
namespace {

// {"<member>": <array>} as compact UTF-8 text, the form the book loaders read.
std::string wrapped(const QString& member, const QJsonValue& array) {
  QJsonObject object;
  object.insert(member, array.isArray() ? array.toArray() : QJsonArray());
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

}  // namespace

QByteArray TitleCache::snapshot() const {
  TitleSnapshotState state = snapshotState();
  (void)nameSnapshotGrids(*this, state, -1);
  return titleSnapshotText(state);
}

TitleSnapshotState TitleCache::snapshotState() const {
  TitleSnapshotState state;
  state.contacts = contacts_;
  state.groups = groupsByName_;
  state.channels = channelsByName_;
  state.userAvatars = userAvatars_;
  state.gridUserAvatars = gridUserAvatars_;
  state.localAvatars = localAvatars_;
  state.convAvatars = convAvatars_;
  state.groupMemberCounts = groupMemberCounts_;
  state.channelProfileNames = channelProfileNames_;
  state.gridMemberIds = gridMemberIds_;
  state.gridAvatars = gridAvatars_;
  state.nextGrid = state.gridMemberIds.constBegin();
  state.friendLimit = kSnapshotFriends;
  state.userLimit = kSnapshotUsers;
  return state;
}

void TitleCache::restoreSnapshot(const QByteArray& bytes) {
  const QJsonObject document = QJsonDocument::fromJson(bytes).object();
  const QJsonValue version = document.value(QStringLiteral("v"));
  // Only a number that is exactly the version: "1" as text or 1.5 belong to no format we know.
  if (!version.isDouble() || version.toDouble() != kTitleSnapshotVersion) return;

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
  // The next group list asks for the members these name alone.
  lastRunWalked_ = false;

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
    groupsByName_ = std::make_shared<const TitleEntries>(book_.groupsByName());
  }
  if (book_.channelOrder.empty()) {
    (void)book_.loadChannels(wrapped(QStringLiteral("channels"), document.value(QStringLiteral("channels"))));
    channelsByName_ = std::make_shared<const TitleEntries>(book_.channelsByName());
    remakeChannelRows();
  }
  ++listsRevision_;
  // A list asked for before compares again with what the snapshot added.
  ++groupListVersion_;
  ++channelListVersion_;
  emit changed();
}

}  // namespace pellumo::desktop
