/*
 * Answers title, name, picture and role lookups from layers held in memory, and takes in what is
 * known locally. Each lookup tries its layers in a fixed order and stops at the first that has an
 * entry, so the order decides which source wins. The given... methods find the raw name and the
 * public ones pass it through shownName. The setters feed the local layers, the loading code feeds
 * the rest, and clear() also outdates the requests still out.
 */
#include "desktop/directory/title_cache.h"

#include <algorithm>

#include "core/models/conv_ids.h"
#include "desktop/directory/directory_text.h"
#include "desktop/directory/title_snapshot_state.h"
#include "desktop/host/shown_names.h"

namespace pellumo::desktop {
namespace {

// A one-to-one id names the peer; group and channel ids never do.
bool isGroupOrChannel(const QString& id) {
  return id.startsWith(QLatin1String("g_")) || id.startsWith(QLatin1String("c_"));
}

}  // namespace

// The shared pointers start at empty objects, not null, because the lookups dereference them
// without a check.
TitleCache::TitleCache(ApiClient& api, QObject* parent)
    : QObject(parent),
      api_(api),
      groupsByName_(std::make_shared<const TitleEntries>()),
      channelsByName_(std::make_shared<const TitleEntries>()),
      contacts_(std::make_shared<ContactBook>()) {}

// Copy on write: at a use count of 1 only the cache holds the book and it is changed in place; at
// 2 or more the cache moves to a copy and the other holders keep the old one. The reference is
// good only until contacts_ is replaced again.
ContactBook& TitleCache::ownContacts() {
  // A list that shows the friends may share the book: it keeps the one it has.
  if (contacts_.use_count() > 1) contacts_ = std::make_shared<ContactBook>(*contacts_);
  return *contacts_;
}

void TitleCache::setMyUserId(const QString& id) {
  myUserId_ = id;
  // The id is held twice, as QString for the lookups here and as UTF-8 in the book, so both must
  // change together.
  book_.selfId = utf8Text(id);
  emit changed();
}

void TitleCache::setSelfTitle(const QString& title) {
  selfTitle_ = title;
  emit changed();
}

void TitleCache::setUserSummary(const QString& userId, const QString& name) {
  localNames_.insert(userId, name);
  emit changed();
}

void TitleCache::setMySummary(const QString& avatarFileId) {
  // Pictures are keyed by user id, so setMyUserId has to come first; without an id the call does
  // nothing.
  if (myUserId_.isEmpty()) return;
  localAvatars_.insert(myUserId_, avatarFileId);
}

void TitleCache::addUnknownUser(const QString& userId, const QString& avatarFileId) {
  if (userId.isEmpty() || avatarFileId.isEmpty()) return;
  // A picture only fills a gap: one already held, or a friend's entry, is left as it is.
  if (contacts_->find(utf8Text(userId)) != nullptr || userAvatars_.contains(userId)) return;
  userAvatars_.insert(userId, avatarFileId);
  emit changed();
}

// Names and pictures follow different rules: a differing name replaces the held one, while a
// picture is taken only for someone who has none and is no friend. A user listed twice with
// pictures "5" and "6" keeps "5", but the second name wins.
void TitleCache::addUserSummaries(const QList<UserSummary>& users) {
  bool changed = false;
  for (const UserSummary& user : users) {
    if (user.userId.isEmpty()) continue;
    if (!user.name.isEmpty()) {
      const auto held = localNames_.constFind(user.userId);
      if (held == localNames_.constEnd() || *held != user.name) {
        localNames_.insert(user.userId, user.name);
        changed = true;
      }
    }
    if (user.avatarFileId.isEmpty() || userAvatars_.contains(user.userId)) continue;
    if (contacts_->find(utf8Text(user.userId)) != nullptr) continue;
    userAvatars_.insert(user.userId, user.avatarFileId);
    changed = true;
  }
  // The local flag hides the signal of the same name, hence this->.
  if (changed) emit this->changed();
}

void TitleCache::clear() {
  // Callbacks compare the generation they captured with this one and drop their answer when it has
  // moved on.
  ++generation_;
  // Profile requests check their sequence number instead of the generation. With the entry gone
  // the lookup gives 0, which no request has, as numbering starts at 1, so late answers are
  // dropped.
  channelProfileSeq_.clear();
  channelProfileNames_.clear();
  book_.clear();
  formerTitles_ = {};
  groupRows_.clear();
  channelRows_.clear();
  // The revisions grow and are not reset, so a list that remembers an earlier number sees that it
  // must rebuild.
  ++listsRevision_;
  groupsByName_ = std::make_shared<const TitleEntries>();
  channelsByName_ = std::make_shared<const TitleEntries>();
  // A new book, not an emptied one: whoever shares the old book keeps it unchanged.
  contacts_ = std::make_shared<ContactBook>();
  ++contactsRevision_;
  usersInFlight_.clear();
  failedUsers_.clear();
  ++failuresForgotten_;
  memberListsInFlight_.clear();
  memberListsSent_.clear();
  memberListQueue_.clear();
  // The answers of requests still out are dropped by the generation, so they free no place.
  memberListRequests_ = 0;
  memberListsFetched_.clear();
  groupMembers_.clear();
  groupMemberCounts_.clear();
  userAvatars_.clear();
  gridMemberIds_.clear();
  gridUserAvatars_.clear();
  gridAvatars_.clear();
  lastRunNames_.clear();
  lastRunUnnamed_.clear();
  lastRunNext_ = 0;
  // Lets the next group list collect the unnamed members afresh from whatever a restore has put
  // into lastRunNames_ by then.
  lastRunWalked_ = false;
  convAvatars_.clear();
  localAvatars_.clear();
  ++groupListVersion_;
  ++channelListVersion_;
  emit changed();
}

QString TitleCache::convTitle(const QString& convId) const { return shownName(givenConvTitle(convId)); }

QString TitleCache::memberName(const QString& convId, const QString& userId) const {
  return shownName(givenMemberName(convId, userId));
}

QString TitleCache::memberNameNoRemark(const QString& convId, const QString& userId) const {
  return shownName(givenMemberNameNoRemark(convId, userId));
}

// The order is: a channel's fetched profile name, the title of the chat with oneself, a local
// name, a former title, and last the book.
QString TitleCache::givenConvTitle(const QString& convId) const {
  const auto profile = channelProfileNames_.constFind(convId);
  if (profile != channelProfileNames_.constEnd()) return *profile;
  if (!selfTitle_.isEmpty() && isSelfConv(utf8Text(convId), utf8Text(myUserId_))) return selfTitle_;
  if (!localNames_.isEmpty() && convId.startsWith(QLatin1String("s_"))) {
    // "s_12_34" gives the parts "12" and "34"; the first that has a local name supplies the title.
    const QStringList parts = convId.mid(2).split(QLatin1Char('_'));
    for (const QString& part : parts) {
      const auto local = localNames_.constFind(part);
      if (local != localNames_.constEnd()) return *local;
    }
  }
  const std::string id = utf8Text(convId);
  // A title no list names any more, before the peer's name as when the book held it.
  if (book_.groupTitles.count(id) == 0 && book_.channelTitles.count(id) == 0) {
    // The text is copied out at once, since the pointer leads into a map that a later fold may
    // free.
    if (const std::string* former = formerTitle(id)) return fromUtf8Text(*former);
  }
  return fromUtf8Text(book_.convTitle(id));
}

QString TitleCache::givenMemberName(const QString& convId, const QString& userId) const {
  const auto local = localNames_.constFind(userId);
  if (local != localNames_.constEnd()) return *local;
  const QString name = fromUtf8Text(book_.memberName(utf8Text(convId), utf8Text(userId)));
  // The last run's name stands in only while the book has none, so a name from the server takes
  // over without any cleanup.
  return name.isEmpty() ? lastRunName(convId, userId) : name;
}

QString TitleCache::givenMemberNameNoRemark(const QString& convId, const QString& userId) const {
  const auto local = localNames_.constFind(userId);
  if (local != localNames_.constEnd()) return *local;
  const QString name = fromUtf8Text(book_.memberNameNoRemark(utf8Text(convId), utf8Text(userId)));
  return name.isEmpty() ? lastRunName(convId, userId) : name;
}

QString TitleCache::lastRunName(const QString& convId, const QString& userId) const {
  const auto conv = lastRunNames_.constFind(convId);
  return conv != lastRunNames_.constEnd() ? conv->value(userId) : QString();
}

QString TitleCache::remark(const QString& userId) const { return fromUtf8Text(book_.remarkOf(utf8Text(userId))); }

QString TitleCache::avatarFileId(const QString& convId) const {
  if (isGroupOrChannel(convId)) return convAvatars_.value(convId);
  const std::string peer = book_.peerOf(utf8Text(convId));
  if (peer.empty()) return {};
  return userAvatarFileId(fromUtf8Text(peer));
}

// A friend's entry is final: "0" gives an empty id and the other layers are not tried. For others
// the order is the fetched pictures, those from group grids, then the local ones; an entry found
// ends the search even when it is empty.
QString TitleCache::userAvatarFileId(const QString& userId) const {
  if (const ContactEntry* friendEntry = contacts_->find(utf8Text(userId))) {
    return friendEntry->avatarFileId == "0" ? QString() : fromUtf8Text(friendEntry->avatarFileId);
  }
  const auto user = userAvatars_.constFind(userId);
  if (user != userAvatars_.constEnd()) return *user;
  const auto grid = gridUserAvatars_.constFind(userId);
  if (grid != gridUserAvatars_.constEnd()) return *grid;
  return localAvatars_.value(userId);
}

// The result tells a member who is not held (false, `fileId` untouched) from one held without a
// picture (true, `fileId` empty).
bool TitleCache::gridMemberAvatar(const QString& convId, const QString& userId, QString* fileId) const {
  const auto conv = gridAvatars_.constFind(convId);
  if (conv == gridAvatars_.constEnd()) return false;
  const auto member = conv->constFind(userId);
  if (member == conv->constEnd()) return false;
  if (fileId != nullptr) *fileId = *member;
  return true;
}

int TitleCache::memberRole(const QString& convId) const { return roleOf(convId, myUserId_); }

// An unlisted group reads as 0 from the hash, and a negative count is raised to 0.
int TitleCache::groupMemberCount(const QString& convId) const { return std::max(0, groupMemberCounts_.value(convId)); }

int TitleCache::roleOf(const QString& convId, const QString& userId) const {
  const auto list = groupMembers_.constFind(convId);
  if (list == groupMembers_.constEnd() || userId.isEmpty()) return 0;
  for (const CachedMember& member : *list) {
    if (member.userId == userId) return member.role;
  }
  return 0;
}

QStringList TitleCache::cachedMemberIds(const QString& convId) const {
  QStringList ids;
  const auto list = groupMembers_.constFind(convId);
  if (list == groupMembers_.constEnd()) return ids;
  ids.reserve(list->size());
  for (const CachedMember& member : *list) ids.append(member.userId);
  return ids;
}

// The server's grid wins whenever there is one, and is returned whole, even if empty. The limit
// applies only to the fallback: 12 cached members without a grid give the first 9.
QStringList TitleCache::groupMemberIds(const QString& convId) const {
  const auto grid = gridMemberIds_.constFind(convId);
  if (grid != gridMemberIds_.constEnd()) return *grid;
  QStringList ids;
  const auto list = groupMembers_.constFind(convId);
  if (list == groupMembers_.constEnd()) return ids;
  for (const CachedMember& member : *list) {
    if (ids.size() >= kGridMemberLimit) break;
    ids.append(member.userId);
  }
  return ids;
}

// Looks at the same two stores that make addUnknownUser skip a user; a local name or a grid
// picture alone does not count.
bool TitleCache::knowsUser(const QString& userId) const {
  return contacts_->find(utf8Text(userId)) != nullptr || userAvatars_.contains(userId);
}

// The rows are built from channelsByName_ and channelProfileNames_, so this has to run after
// either changes. It raises the revision but emits nothing; changed() is left to the caller.
void TitleCache::remakeChannelRows() {
  TitleRows rows;
  for (const auto& [id, title] : channelEntries()) rows.append({fromUtf8Text(id), fromUtf8Text(title)});
  channelRows_ = std::move(rows);
  ++listsRevision_;
}

TitleCache::TitleEntries TitleCache::channelEntries() const {
  return shownChannelEntries(*channelsByName_, channelProfileNames_);
}

}  // namespace pellumo::desktop
