// Loading of TitleCache from the server: friend delta, group and channel lists, channel profiles.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/util/json.h"
#include "desktop/directory/directory_text.h"
#include "desktop/directory/title_cache.h"
#include "desktop/host/account_id.h"
#include "desktop/host/api_client.h"
#include "desktop/host/thread_pool_job.h"

namespace pellumo::desktop {

// A friend list as read: the names in a book of their own, and the friends either as they came or,
// read away, already merged into a copy of the book they were read against.
struct FriendsRead {
  TitleBook names;
  ContactBook contacts;
  std::shared_ptr<const ContactBook> base;
  std::shared_ptr<ContactBook> merged;
  bool friendsChanged = false;
  bool listed = false;
};

namespace {

bool succeeded(const ApiResult& reply) { return !reply.networkError && reply.code == 0; }

// "c_" and a canonical positive decimal number: no sign, no leading zero, no trailing text.
bool isChannelConvId(const QString& convId) {
  if (!convId.startsWith(QLatin1String("c_"))) return false;
  const QString number = convId.mid(2);
  bool ok = false;
  const qulonglong value = number.toULongLong(&ok);
  return ok && value != 0 && QString::number(value) == number;
}

// The array member of a reply's data object; false when the data holds no such array.
bool listOf(const QByteArray& data, const QString& member, QJsonArray* items) {
  const QJsonDocument document = QJsonDocument::fromJson(data);
  if (!document.isObject()) return false;
  const QJsonValue list = document.object().value(member);
  if (!list.isArray()) return false;
  *items = list.toArray();
  return true;
}

// The key of a group or channel item: its conv_id, else the prefix and the item's id.
QString itemConvId(const QJsonObject& item, const QString& prefix) {
  const QString convId = item.value(QStringLiteral("conv_id")).toString();
  return convId.isEmpty() ? prefix + jsonIdText(item.value(QStringLiteral("id"))) : convId;
}

// The member-count key keeps an id of 0, unlike jsonIdText: a group without an id is "g_0".
QString countKey(const QJsonObject& item) {
  const QString convId = item.value(QStringLiteral("conv_id")).toString();
  if (!convId.isEmpty()) return convId;
  const QJsonValue id = item.value(QStringLiteral("id"));
  if (id.isString()) return QStringLiteral("g_") + id.toString();
  const QString text = jsonIdText(id);
  return QStringLiteral("g_") + (text.isEmpty() ? QStringLiteral("0") : text);
}

// A friend list at least this long is read on a pool thread, and merged there into a copy of the
// book: 100,000 friends are some 9 MB, and their reading took over a second.
constexpr qsizetype kFriendsReadAwayBytes = 256 * 1024;
// Friends a book may hold for an answer to be merged on the GUI thread (into a copy, when lists share it).
constexpr size_t kFriendsMergedHere = 5000;

std::shared_ptr<FriendsRead> readFriends(const QByteArray& data) {
  auto read = std::make_shared<FriendsRead>();
  JsonDocument document;
  if (!document.parse(std::string_view(data.constData(), size_t(data.size())))) return read;
  read->listed = read->names.loadFriends(document);
  (void)read->contacts.load(document);
  return read;
}

}  // namespace

void TitleCache::refresh() {
  ++refreshEpoch_;
  failedUsers_.clear();
  ++failuresForgotten_;
  memberListsFetched_.clear();
  // Nobody asks again for the lists still out (a preview's sender stays nameless otherwise).
  requeueSentMemberLists();
  fetchFriends();
  fetchList(QStringLiteral("/v1/groups/mine"), &TitleBook::loadGroups);
  fetchList(QStringLiteral("/v1/channels/mine"), &TitleBook::loadChannels);
}

void TitleCache::fetchFriends() {
  const QPointer<TitleCache> self(this);
  const quint64 generation = generation_;
  const QString path = QStringLiteral("/v1/friends?since_version=%1").arg(book_.friendsVersion);
  api_.request("GET", path, QByteArray(), [self, generation](const ApiResult& reply) {
    if (self.isNull() || self->generation_ != generation || !succeeded(reply)) return;
    // A long answer, or any answer for a long book (merged into a copy of it), is read away.
    if (reply.data.size() < kFriendsReadAwayBytes && self->contacts_->friends.size() < kFriendsMergedHere) {
      self->applyFriends(readFriends(reply.data));
      return;
    }
    self->readFriendsAway(reply.data);
  });
}

void TitleCache::readFriendsAway(const QByteArray& data) {
  const quint64 generation = generation_;
  std::shared_ptr<const ContactBook> base = contacts_;
  runForReceiver(
      this,
      [data, base] {
        std::shared_ptr<FriendsRead> read = readFriends(data);
        read->base = base;
        read->merged = std::make_shared<ContactBook>(*base);
        read->friendsChanged = read->merged->merge(std::move(read->contacts));
        return read;
      },
      [this, generation, data](std::optional<std::shared_ptr<FriendsRead>> read) {
        if (!read || generation_ != generation) return;
        // The book changed meanwhile: the answer is merged again into the present one.
        if ((*read)->listed && contacts_ != (*read)->base) {
          readFriendsAway(data);
          return;
        }
        applyFriends(*read);
      },
      poolRunner_);
}

void TitleCache::applyFriends(const std::shared_ptr<FriendsRead>& read) {
  if (!read->listed) return;
  book_.mergeFriends(std::move(read->names));
  // The book shared with the lists is replaced only when a friend changed: they rebuild only then.
  bool friendsChanged = read->friendsChanged;
  if (read->merged) {
    if (friendsChanged) contacts_ = std::move(read->merged);
  } else {
    ContactBook delta = std::move(read->contacts);
    if (contacts_.use_count() > 1) {
      // Merged into a copy first: an answer that changes nobody leaves the shared book as it is.
      auto next = std::make_shared<ContactBook>(*contacts_);
      friendsChanged = next->merge(std::move(delta));
      if (friendsChanged) contacts_ = std::move(next);
    } else {
      friendsChanged = contacts_->merge(std::move(delta));
    }
  }
  if (friendsChanged) ++contactsRevision_;
  emit changed();
}

// What a group or channel list answer replaces or merges into, as the cache held it when it asked:
// implicitly shared copies, only read.
struct TitleListBase {
  // The cache's version of what lists of this kind write (TitleCache::listVersion).
  quint64 version = 0;
  QHash<QString, int> counts;
  QHash<QString, QString> avatars;
  QHash<QString, QStringList> gridIds;
  QHash<QString, QHash<QString, QString>> gridAvatars;
  QHash<QString, QString> gridUserAvatars;
  TitleCache::TitleRows rows;
  std::shared_ptr<const TitleCache::TitleEntries> channels;
};

struct TitleGridRead {
  QString convId;
  QStringList ids;
  QHash<QString, QString> avatars;
};

// A group or channel list as read where its answer is decoded, and compared there with what the
// cache held when it asked: the GUI thread takes the results whole while nothing else changed them,
// else only the entries this list changed, so that 100,000 groups cost it no pass.
struct TitleListRead {
  bool listed = false;
  bool loaded = false;
  bool groups = false;
  // As the list has them: titles and order in a book of their own, counts, pictures, grids, rows.
  TitleBook book;
  QHash<QString, int> counts;
  QHash<QString, QString> listAvatars;
  std::vector<TitleGridRead> grids;
  // The groups by name (the held titles of its ids are the read ones once taken).
  TitleCache::TitleRows rows;
  std::shared_ptr<const TitleCache::TitleEntries> byName;
  // Compared with this; what follows is the base with the list over it, and only what differs.
  TitleListBase base;
  bool countsChanged = false;
  bool rowsChanged = false;
  bool channelsChanged = false;
  QHash<QString, QString> avatars;
  QStringList avatarChanges;
  QHash<QString, QStringList> gridIds;
  QHash<QString, QHash<QString, QString>> gridAvatars;
  QStringList gridChanges;
  QHash<QString, QString> gridUserAvatars;
  QStringList gridUserChanges;
};

namespace {

// A list that must be compared again (what the cache held changed since it asked) is compared on the
// GUI thread when the entries, picture members and held pictures it passes over are at most this
// many; otherwise on a pool thread.
constexpr qsizetype kListComparedHere = 2000;

void readListItems(const QJsonArray& items, const QString& prefix, TitleListRead& read) {
  for (const QJsonValue& value : items) {
    const QJsonObject item = value.toObject();
    if (read.groups) read.counts.insert(countKey(item), item.value(QStringLiteral("member_count")).toInt());
    const QString convId = itemConvId(item, prefix);
    read.listAvatars.insert(convId, jsonIdText(item.value(QStringLiteral("avatar_file_id"))));
    if (!item.contains(QStringLiteral("grid_members"))) continue;
    TitleGridRead grid{convId, {}, {}};
    for (const QJsonValue& element : item.value(QStringLiteral("grid_members")).toArray()) {
      const QJsonObject member = element.toObject();
      const QString userId = jsonIdText(member.value(QStringLiteral("user_id")));
      // Only account ids: a grid member is looked up and saved by its id.
      if (!isAccountId(utf8Text(userId))) continue;
      grid.ids.append(userId);
      grid.avatars.insert(userId, jsonIdText(member.value(QStringLiteral("avatar_file_id"))));
    }
    read.grids.push_back(std::move(grid));
  }
}

// The groups of a list read, by name: the titles it reads replace the held ones of its ids, and it
// lists only its own ids, so its own book sorts them as the merged one would.
void readGroupRows(TitleListRead& read) {
  read.rows.reserve(qsizetype(read.byName->size()));
  for (const auto& [id, title] : *read.byName) read.rows.append({fromUtf8Text(id), fromUtf8Text(title)});
}

// Reads a group or channel list's answer: the book from the text, then the counts, pictures and grids
// from its items. The two parsed trees are never alive at once, and neither past its reading (each is
// several times the answer's size).
void readList(const QByteArray& data, bool groups, TitleCache::ListLoader loader, TitleListRead& read) {
  read.groups = groups;
  read.loaded = (read.book.*loader)(std::string_view(data.constData(), size_t(data.size())));
  {
    QJsonArray items;
    read.listed = listOf(data, groups ? QStringLiteral("groups") : QStringLiteral("channels"), &items);
    if (!read.listed) return;
    readListItems(items, groups ? QStringLiteral("g_") : QStringLiteral("c_"), read);
  }
  read.byName = std::make_shared<const TitleCache::TitleEntries>(groups ? read.book.groupsByName() : read.book.channelsByName());
  if (groups) readGroupRows(read);
}

// What comparing a list with its base passes over: its entries, every picture member of theirs (one
// group may name 100,000), and the held pictures and grids that one change among them copies whole.
// Counted only as far as the bound.
qsizetype entriesToCompare(const TitleListRead& read) {
  const TitleListBase& base = read.base;
  qsizetype entries = read.listAvatars.size() + base.avatars.size() + base.gridIds.size() + base.gridUserAvatars.size();
  for (const TitleGridRead& grid : read.grids) {
    if (entries > kListComparedHere) break;
    entries += grid.ids.size();
  }
  return entries;
}

// Puts `value` at `key` of the merged hash, and the key among the changed ones, unless the merged
// hash holds it already.
void putChanged(QHash<QString, QString>& merged, QStringList& changes, const QString& key, const QString& value) {
  const auto held = merged.constFind(key);
  if (held != merged.constEnd() && *held == value) return;
  merged.insert(key, value);
  changes.append(key);
}

// Compares the list with its base: off the GUI thread for a long list.
void compareWithBase(TitleListRead& read) {
  const TitleListBase& base = read.base;
  read.countsChanged = read.groups && read.counts != base.counts;
  read.rowsChanged = read.groups && read.rows != base.rows;
  read.channelsChanged = !read.groups && (!base.channels || *read.byName != *base.channels);
  read.avatars = base.avatars;
  read.avatarChanges.clear();
  for (auto it = read.listAvatars.constBegin(); it != read.listAvatars.constEnd(); ++it)
    putChanged(read.avatars, read.avatarChanges, it.key(), it.value());
  read.gridIds = base.gridIds;
  read.gridAvatars = base.gridAvatars;
  read.gridChanges.clear();
  read.gridUserAvatars = base.gridUserAvatars;
  read.gridUserChanges.clear();
  for (const TitleGridRead& grid : read.grids) {
    for (auto it = grid.avatars.constBegin(); it != grid.avatars.constEnd(); ++it)
      putChanged(read.gridUserAvatars, read.gridUserChanges, it.key(), it.value());
    if (read.gridIds.value(grid.convId) == grid.ids && read.gridAvatars.value(grid.convId) == grid.avatars) continue;
    read.gridIds.insert(grid.convId, grid.ids);
    read.gridAvatars.insert(grid.convId, grid.avatars);
    read.gridChanges.append(grid.convId);
  }
}

// The held hash becomes the merged one when nothing replaced it since the list was asked for;
// otherwise (the other kind of list changed it meanwhile) it takes only the entries this list changed.
bool takeChanged(QHash<QString, QString>& held, const QHash<QString, QString>& base, QHash<QString, QString>& merged,
                 const QStringList& changes) {
  if (changes.isEmpty()) return false;
  if (held.isSharedWith(base)) {
    held = std::move(merged);
    return true;
  }
  for (const QString& key : changes) held.insert(key, merged.value(key));
  return true;
}

// What is left of a read (a list's worth of hashes and rows), freed on a worker.
void freeAway(std::shared_ptr<TitleListRead> read) {
  if (read) QThreadPool::globalInstance()->start([left = std::move(read)]() mutable { left.reset(); });
}

// A fold that passes over at most this many titles and ids (those replaced, those kept and the ids
// listed) is done on the GUI thread; a longer one on a pool thread.
constexpr size_t kTitlesFoldedHere = 2000;

// The former titles again: those replaced, newest first, over the kept ones, less the listed ids.
std::shared_ptr<const TitleCache::TitleMap> foldFormerTitles(
    const std::shared_ptr<const TitleCache::TitleMap>& kept,
    const std::vector<std::shared_ptr<const TitleCache::TitleMap>>& replaced,
    const std::shared_ptr<const TitleCache::TitleEntries>& listed) {
  std::unordered_set<std::string_view> ids;
  ids.reserve(listed->size());
  for (const auto& [id, title] : *listed) ids.insert(id);
  auto former = std::make_shared<TitleCache::TitleMap>();
  const auto add = [&](const TitleCache::TitleMap& titles) {
    for (const auto& [id, title] : titles) {
      if (!ids.contains(id)) former->emplace(id, title);
    }
  };
  for (const auto& titles : replaced) add(*titles);
  add(*kept);
  return former;
}

}  // namespace

TitleListBase TitleCache::listBase(bool groups) const {
  TitleListBase base;
  base.version = groups ? groupListVersion_ : channelListVersion_;
  if (groups) {
    base.counts = groupMemberCounts_;
    base.rows = groupRows_;
  } else {
    base.channels = channelsByName_;
  }
  base.avatars = convAvatars_;
  base.gridIds = gridMemberIds_;
  base.gridAvatars = gridAvatars_;
  base.gridUserAvatars = gridUserAvatars_;
  return base;
}

void TitleCache::fetchList(const QString& path, ListLoader loader) {
  const QPointer<TitleCache> self(this);
  const quint64 generation = generation_;
  const quint64 seq = ++requestSeq_;
  const quint64 epoch = refreshEpoch_;
  const bool groups = loader == &TitleBook::loadGroups;
  // Read and compared where the answer is decoded: 100,000 groups never hold the GUI thread. What the
  // cache holds goes along as shared copies, only read there.
  api_.requestRead<std::shared_ptr<TitleListRead>>(
      "GET", path, QByteArray(), {},
      [loader, groups, base = listBase(groups)](const ApiResult& reply) {
        auto read = std::make_shared<TitleListRead>();
        readList(reply.data, groups, loader, *read);
        if (!read->listed) return read;
        read->base = base;
        compareWithBase(*read);
        return read;
      },
      [self, generation, seq, epoch](const ApiResult& reply, std::shared_ptr<TitleListRead> read) {
        if (self.isNull() || self->generation_ != generation || !succeeded(reply) || !read || !read->listed) {
          freeAway(std::move(read));
          return;
        }
        self->applyList(std::move(read), seq, epoch);
      });
}

void TitleCache::applyList(std::shared_ptr<TitleListRead> read, quint64 seq, quint64 epoch) {
  if (read->groups ? refreshEpoch_ != epoch : seq < channelListSeq_) {
    freeAway(std::move(read));
    return;
  }
  // Something this kind of list writes changed since the list was asked for (a list of the same
  // kind, a restored snapshot): it is compared again with what is held now.
  if (read->base.version != (read->groups ? groupListVersion_ : channelListVersion_)) {
    compareListAgain(std::move(read), seq, epoch);
    return;
  }
  bool changed = false;
  if (read->groups) {
    if (read->countsChanged || !groupMemberCounts_.isSharedWith(read->base.counts)) {
      groupMemberCounts_ = std::move(read->counts);
      changed = true;
    }
    changed = applyListPictures(*read) || changed;
    renameLastRunMembers();
    takeTitles(true, *read);
    if (read->rowsChanged || !groupRows_.isSharedWith(read->base.rows)) {
      groupRows_ = std::move(read->rows);
      ++listsRevision_;
      changed = true;
    }
    groupsByName_ = read->byName;
    if (changed) ++groupListVersion_;
  } else {
    channelListSeq_ = seq;
    // The lists that show the channels take them again only when they changed.
    bool channelsChanged = pruneChannelProfiles(seq);
    changed = applyListPictures(*read);
    takeTitles(false, *read);
    if (read->channelsChanged || channelsByName_ != read->base.channels) {
      channelsByName_ = read->byName;
      channelsChanged = true;
      changed = true;
    }
    if (channelsChanged) remakeChannelRows();
    if (changed) ++channelListVersion_;
  }
  if (read->loaded || changed) emit this->changed();
  freeAway(std::move(read));
}

// The titles read replace the held ones (the order is the read one); those of ids no longer listed
// stay for their conversations, folded into the former titles away from the GUI thread.
void TitleCache::takeTitles(bool groups, TitleListRead& read) {
  TitleMap& held = groups ? book_.groupTitles : book_.channelTitles;
  FormerTitles& former = formerTitles_[groups ? 0 : 1];
  if (!held.empty()) former.replaced.insert(former.replaced.begin(), std::make_shared<const TitleMap>(std::move(held)));
  held = std::move(groups ? read.book.groupTitles : read.book.channelTitles);
  (groups ? book_.groupOrder : book_.channelOrder) = std::move(groups ? read.book.groupOrder : read.book.channelOrder);
  if (former.replaced.empty()) return;
  const quint64 fold = ++former.fold;
  // A few titles replaced may still be folded with many kept from a long list gone, or with a long
  // list's ids.
  size_t foldedTitles = former.kept->size() + read.byName->size();
  for (const auto& titles : former.replaced) foldedTitles += titles->size();
  if (foldedTitles <= kTitlesFoldedHere) {
    former.kept = foldFormerTitles(former.kept, former.replaced, read.byName);
    former.replaced.clear();
    return;
  }
  const quint64 generation = generation_;
  runForReceiver(
      this,
      [kept = former.kept, replaced = former.replaced, listed = read.byName] {
        return foldFormerTitles(kept, replaced, listed);
      },
      [this, generation, groups, fold](std::optional<std::shared_ptr<const TitleMap>> folded) {
        if (!folded || generation_ != generation) return;
        FormerTitles& former = formerTitles_[groups ? 0 : 1];
        // A later fold takes everything this one did.
        if (former.fold != fold) return;
        // What the fold replaced (a list's worth of titles) is freed on a worker.
        QThreadPool::globalInstance()->start(
            [gone = std::move(former.kept), replaced = std::move(former.replaced)]() mutable {
              gone.reset();
              replaced.clear();
            });
        former.kept = std::move(*folded);
        former.replaced.clear();
      },
      poolRunner_);
}

const std::string* TitleCache::formerTitle(const std::string& convId) const {
  for (const FormerTitles& former : formerTitles_) {
    if (former.replaced.empty() && former.kept->empty()) continue;
    for (const auto& titles : former.replaced) {
      const auto it = titles->find(convId);
      if (it != titles->end()) return &it->second;
    }
    const auto it = former.kept->find(convId);
    if (it != former.kept->end()) return &it->second;
  }
  return nullptr;
}

void TitleCache::compareListAgain(std::shared_ptr<TitleListRead> read, quint64 seq, quint64 epoch) {
  read->base = listBase(read->groups);
  if (entriesToCompare(*read) <= kListComparedHere) {
    compareWithBase(*read);
    applyList(std::move(read), seq, epoch);
    return;
  }
  const quint64 generation = generation_;
  runForReceiver(
      this,
      [read = std::move(read)] {
        compareWithBase(*read);
        return read;
      },
      [this, generation, seq, epoch](std::optional<std::shared_ptr<TitleListRead>> read) {
        if (!read) return;
        if (generation_ != generation) {
          freeAway(std::move(*read));
          return;
        }
        applyList(std::move(*read), seq, epoch);
      },
      poolRunner_);
}

void TitleCache::renameLastRunMembers() {
  if (!lastRunWalked_) {
    lastRunWalked_ = true;
    lastRunUnnamed_.clear();
    lastRunNext_ = 0;
    for (auto conv = lastRunNames_.constBegin(); conv != lastRunNames_.constEnd(); ++conv) {
      const std::string convId = utf8Text(conv.key());
      for (auto member = conv->constBegin(); member != conv->constEnd(); ++member)
        lastRunUnnamed_.emplace_back(utf8Text(member.key()), convId);
    }
    std::sort(lastRunUnnamed_.begin(), lastRunUnnamed_.end());
  }
  // Each member is looked at once: asked for, or passed as named, asked or failed already (a
  // member of several groups is asked for once, being asked); the request limit leaves the rest for
  // the next group list.
  int started = 0;
  while (lastRunNext_ < lastRunUnnamed_.size() && started < kUserFetchLimit) {
    const auto& [userId, convId] = lastRunUnnamed_[lastRunNext_++];
    ++lastRunMembersLookedAt_;
    if (!book_.memberNameNoRemark(convId, userId).empty()) continue;
    const QString id = fromUtf8Text(userId);
    if (id.isEmpty() || usersInFlight_.contains(id) || failedUsers_.contains(id)) continue;
    fetchUser(id);
    ++started;
  }
  if (lastRunNext_ < lastRunUnnamed_.size()) ++callsLeavingUsers_;
  if (lastRunNext_ == lastRunUnnamed_.size()) lastRunUnnamed_ = {};
}

bool TitleCache::applyListPictures(TitleListRead& read) {
  const TitleListBase& base = read.base;
  bool changed = takeChanged(convAvatars_, base.avatars, read.avatars, read.avatarChanges);
  changed = takeChanged(gridUserAvatars_, base.gridUserAvatars, read.gridUserAvatars, read.gridUserChanges) || changed;
  if (read.gridChanges.isEmpty()) return changed;
  if (gridMemberIds_.isSharedWith(base.gridIds) && gridAvatars_.isSharedWith(base.gridAvatars)) {
    gridMemberIds_ = std::move(read.gridIds);
    gridAvatars_ = std::move(read.gridAvatars);
    return true;
  }
  for (const QString& convId : std::as_const(read.gridChanges)) {
    gridMemberIds_.insert(convId, read.gridIds.value(convId));
    gridAvatars_.insert(convId, read.gridAvatars.value(convId));
  }
  return true;
}

bool TitleCache::pruneChannelProfiles(quint64 listSeq) {
  bool pruned = false;
  for (auto it = channelProfileSeq_.begin(); it != channelProfileSeq_.end();) {
    if (it.value() < listSeq) {
      pruned = channelProfileNames_.remove(it.key()) || pruned;
      it = channelProfileSeq_.erase(it);
    } else {
      ++it;
    }
  }
  return pruned;
}

void TitleCache::refreshChannelProfile(const QString& convId) {
  if (!isChannelConvId(convId)) return;
  const quint64 seq = ++requestSeq_;
  channelProfileSeq_.insert(convId, seq);
  const QPointer<TitleCache> self(this);
  api_.request("GET", QStringLiteral("/v1/channels/") + convId.mid(2), QByteArray(),
               [self, convId, seq](const ApiResult& reply) {
                 if (self.isNull() || self->channelProfileSeq_.value(convId) != seq) return;
                 if (!succeeded(reply)) return;
                 const QJsonObject data = QJsonDocument::fromJson(reply.data).object();
                 const QString name = data.value(QStringLiteral("name")).toString();
                 if (data.value(QStringLiteral("conv_id")).toString() != convId) return;
                 if (name.trimmed().isEmpty()) return;
                 self->channelProfileNames_.insert(convId, name);
                 self->remakeChannelRows();
                 emit self->changed();
               });
}

}  // namespace pellumo::desktop
