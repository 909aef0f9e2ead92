#include "desktop/directory/title_snapshot_state.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <map>

#include "desktop/directory/directory_text.h"
#include "desktop/directory/title_cache.h"
#include "desktop/host/shown_names.h"

namespace pellumo::desktop {
namespace {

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

QJsonArray namedList(const TitleSnapshotState::TitleEntries& entries) {
  QJsonArray list;
  for (const auto& [id, name] : entries) {
    QJsonObject item;
    item.insert(QStringLiteral("conv_id"), fromUtf8Text(id));
    item.insert(QStringLiteral("name"), fromUtf8Text(name));
    list.append(item);
  }
  return list;
}

bool entryLess(const std::pair<std::string, std::string>& a, const std::pair<std::string, std::string>& b) {
  if (a.second.empty() != b.second.empty()) return !a.second.empty();
  if (a.second != b.second) return a.second < b.second;
  return a.first < b.first;
}

}  // namespace

TitleSnapshotState::TitleEntries shownChannelEntries(const TitleSnapshotState::TitleEntries& listed,
                                                     const QHash<QString, QString>& profileNames) {
  TitleSnapshotState::TitleEntries entries = listed;
  if (profileNames.isEmpty()) return entries;
  for (auto& [id, name] : entries) {
    const QString convId = fromUtf8Text(id);
    const auto profile = profileNames.constFind(convId);
    name = utf8Text(shownName(profile != profileNames.constEnd() ? *profile : fromUtf8Text(name)));
  }
  std::sort(entries.begin(), entries.end(), entryLess);
  return entries;
}

bool nameSnapshotGrids(const TitleCache& cache, TitleSnapshotState& state, qint64 budgetNs) {
  if (state.gridsNamed) return true;
  QElapsedTimer spent;
  spent.start();
  const auto end = state.gridMemberIds.constEnd();
  while (state.nextGrid != end) {
    const QString& convId = state.nextGrid.key();
    QStringList names;
    names.reserve(state.nextGrid->size());
    for (const QString& userId : *state.nextGrid) names.append(cache.memberNameNoRemark(convId, userId));
    state.gridNames.insert(convId, names);
    ++state.nextGrid;
    if (budgetNs >= 0 && spent.nsecsElapsed() >= budgetNs) break;
  }
  state.gridsNamed = state.nextGrid == end;
  return state.gridsNamed;
}

QByteArray titleSnapshotText(const TitleSnapshotState& state) {
  static const ContactBook noContacts;
  static const TitleSnapshotState::TitleEntries noEntries;
  const ContactBook& book = state.contacts ? *state.contacts : noContacts;
  // The snapshot is written again after every change of names: it holds the first friends and
  // pictures up to a bound, whatever the length of the lists (a friend list that was cut is read
  // whole again at the next start).
  const std::vector<ContactEntry> friends = book.sorted(size_t(std::max(0, state.friendLimit)));
  const bool friendsCut = friends.size() < book.friends.size();

  // Later sources win: friends over looked-up users over grid members over local entries. Taken
  // in that order, each id once, up to the bound; a sorted map keeps the document's inserts at its end.
  std::map<QString, QString> pictures;
  const auto take = [&pictures, &state](const QString& id, const QString& fileId) {
    if (pictures.size() < size_t(std::max(0, state.userLimit))) pictures.emplace(id, fileId);
  };
  for (const ContactEntry& entry : friends) {
    take(fromUtf8Text(entry.friendId), entry.avatarFileId == "0" ? QString() : fromUtf8Text(entry.avatarFileId));
  }
  for (const QHash<QString, QString>* source : {&state.userAvatars, &state.gridUserAvatars, &state.localAvatars}) {
    for (auto it = source->constBegin(); it != source->constEnd(); ++it) take(it.key(), it.value());
  }
  QJsonObject users;
  for (const auto& [id, fileId] : pictures) users.insert(id, fileId);

  QJsonObject convs;
  insertAll(convs, state.convAvatars);

  // Each grid member with the name its tile and the group's chat show: a member who is no friend
  // has it from a look-up, which a start without the server cannot make.
  QJsonObject grids;
  QStringList gridConvs = state.gridMemberIds.keys();
  std::sort(gridConvs.begin(), gridConvs.end());
  for (const QString& convId : std::as_const(gridConvs)) {
    const QHash<QString, QString> avatars = state.gridAvatars.value(convId);
    const QStringList ids = state.gridMemberIds.value(convId);
    const QStringList names = state.gridNames.value(convId);
    QJsonArray members;
    for (qsizetype i = 0; i < ids.size(); ++i) {
      QJsonArray member{ids.at(i), avatars.value(ids.at(i))};
      const QString name = names.value(i);
      if (!name.isEmpty()) member.append(name);
      members.append(member);
    }
    grids.insert(convId, members);
  }

  // The member counts the groups' titles show.
  std::map<QString, int> positive;
  for (auto it = state.groupMemberCounts.constBegin(); it != state.groupMemberCounts.constEnd(); ++it) {
    if (it.value() > 0) positive.emplace(it.key(), it.value());
  }
  QJsonObject counts;
  for (const auto& [convId, count] : positive) counts.insert(convId, count);

  QJsonArray friendList;
  for (const ContactEntry& entry : friends) friendList.append(friendObject(entry));

  QJsonObject document;
  document.insert(QStringLiteral("v"), kTitleSnapshotVersion);
  document.insert(QStringLiteral("users"), users);
  document.insert(QStringLiteral("convs"), convs);
  document.insert(QStringLiteral("grids"), grids);
  document.insert(QStringLiteral("counts"), counts);
  document.insert(QStringLiteral("friends"), friendList);
  if (friendsCut) document.insert(QStringLiteral("friends_cut"), true);
  document.insert(QStringLiteral("groups"), namedList(state.groups ? *state.groups : noEntries));
  document.insert(QStringLiteral("channels"),
                  namedList(shownChannelEntries(state.channels ? *state.channels : noEntries, state.channelProfileNames)));
  return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

}  // namespace pellumo::desktop
