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
      });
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

// A group or channel list as read where its answer is decoded: the titles and order loaded into a
// book of their own, and the counts, pictures and picture grids the cache holds, each compared there
// with what the cache held when it asked, so that 100,000 groups cost the GUI thread no pass.
struct TitleGridRead {
  QString convId;
  QStringList ids;
  QHash<QString, QString> avatars;
};

struct TitleListRead {
  bool listed = false;
  bool loaded = false;
  TitleBook book;
  QHash<QString, int> counts;
  QHash<QString, int> countsBase;
  bool countsChanged = false;
  QHash<QString, QString> listAvatars;  // this list's pictures
  QHash<QString, QString> avatars;      // the held ones with this list's over them
  QHash<QString, QString> avatarsBase;
  bool avatarsChanged = false;
  // The read list by name (the held titles of its ids are the read ones once taken).
  std::shared_ptr<const TitleCache::TitleEntries> byName;
  std::vector<TitleGridRead> grids;
  // The groups by name, compared there with the rows the cache held when it asked.
  TitleCache::TitleRows rows;
  TitleCache::TitleRows rowsBase;
  bool rowsChanged = false;
};

namespace {

void readListItems(const QJsonArray& items, const QString& prefix, bool groups, TitleListRead& read) {
  for (const QJsonValue& value : items) {
    const QJsonObject item = value.toObject();
    if (groups) read.counts.insert(countKey(item), item.value(QStringLiteral("member_count")).toInt());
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
  if (groups) read.countsChanged = read.counts != read.countsBase;
  read.avatars = read.avatarsBase;
  for (auto it = read.listAvatars.constBegin(); it != read.listAvatars.constEnd(); ++it) {
    const auto held = read.avatars.constFind(it.key());
    if (held != read.avatars.constEnd() && *held == it.value()) continue;
    read.avatars.insert(it.key(), it.value());
    read.avatarsChanged = true;
  }
}

// The groups of a list read, by name: the titles it reads replace the held ones of its ids, and it
// lists only its own ids, so its own book sorts them as the merged one would.
void readGroupRows(TitleListRead& read) {
  for (const auto& [id, title] : read.book.groupsByName()) read.rows.append({fromUtf8Text(id), fromUtf8Text(title)});
  read.rowsChanged = read.rows != read.rowsBase;
}

// The titles read replace those held of the same ids, the others stay; the order is the read one.
void takeTitles(std::map<std::string, std::string>& held, std::vector<std::string>& heldOrder,
                std::map<std::string, std::string>& read, std::vector<std::string>& readOrder) {
  read.merge(held);
  held.swap(read);
  heldOrder = std::move(readOrder);
}

}  // namespace

void TitleCache::fetchList(const QString& path, ListLoader loader) {
  const QPointer<TitleCache> self(this);
  const quint64 generation = generation_;
  const quint64 seq = ++requestSeq_;
  const quint64 epoch = refreshEpoch_;
  const bool groups = loader == &TitleBook::loadGroups;
  // Read where the answer is decoded: 100,000 groups never hold the GUI thread. The held counts and
  // pictures go along as shared copies, only read there.
  api_.requestRead<std::shared_ptr<TitleListRead>>(
      "GET", path, QByteArray(), {},
      [loader, groups, countsBase = groupMemberCounts_, avatarsBase = convAvatars_, rowsBase = groupRows_](const ApiResult& reply) {
        auto read = std::make_shared<TitleListRead>();
        QJsonArray items;
        read->listed = listOf(reply.data, groups ? QStringLiteral("groups") : QStringLiteral("channels"), &items);
        if (!read->listed) return read;
        read->loaded = (read->book.*loader)(reply.data.toStdString());
        read->countsBase = countsBase;
        read->avatarsBase = avatarsBase;
        readListItems(items, groups ? QStringLiteral("g_") : QStringLiteral("c_"), groups, *read);
        if (groups) {
          read->rowsBase = rowsBase;
          readGroupRows(*read);
        }
        read->byName = std::make_shared<const TitleCache::TitleEntries>(groups ? read->book.groupsByName()
                                                                               : read->book.channelsByName());
        return read;
      },
      [self, generation, groups, seq, epoch](const ApiResult& reply, std::shared_ptr<TitleListRead> read) {
        if (self.isNull() || self->generation_ != generation || !succeeded(reply) || !read || !read->listed) return;
        TitleCache& cache = *self;
        bool changed = false;
        if (groups) {
          if (cache.refreshEpoch_ != epoch) return;
          changed = cache.applyGroupCounts(*read);
          changed = cache.applyListAvatars(*read) || changed;
          cache.renameLastRunMembers();
          takeTitles(cache.book_.groupTitles, cache.book_.groupOrder, read->book.groupTitles, read->book.groupOrder);
          // Compared where read when nothing replaced the rows since; otherwise here.
          const bool rowsChanged = cache.groupRows_.isSharedWith(read->rowsBase) ? read->rowsChanged : read->rows != cache.groupRows_;
          if (rowsChanged) {
            cache.groupRows_ = std::move(read->rows);
            ++cache.listsRevision_;
          }
          cache.groupsByName_ = read->byName;
        } else {
          if (seq < cache.channelListSeq_) return;
          cache.channelListSeq_ = seq;
          cache.pruneChannelProfiles(seq);
          changed = cache.applyListAvatars(*read);
          takeTitles(cache.book_.channelTitles, cache.book_.channelOrder, read->book.channelTitles,
                     read->book.channelOrder);
          ++cache.listsRevision_;
          cache.channelsByName_ = read->byName;
        }
        if (read->loaded || changed) emit cache.changed();
        // What is left of the read (a list's worth of hashes and rows) is freed on a worker.
        QThreadPool::globalInstance()->start([left = std::move(read)]() mutable { left.reset(); });
      });
}

void TitleCache::renameLastRunMembers() {
  std::vector<std::string> unnamed;
  for (auto conv = lastRunNames_.constBegin(); conv != lastRunNames_.constEnd(); ++conv) {
    const std::string convId = utf8Text(conv.key());
    for (auto member = conv->constBegin(); member != conv->constEnd(); ++member) {
      const std::string userId = utf8Text(member.key());
      if (book_.memberNameNoRemark(convId, userId).empty()) unnamed.push_back(userId);
    }
  }
  std::sort(unnamed.begin(), unnamed.end());
  unnamed.erase(std::unique(unnamed.begin(), unnamed.end()), unnamed.end());
  ensureUsers(unnamed);
}

bool TitleCache::applyGroupCounts(TitleListRead& read) {
  // Compared where read when nothing changed the counts since; otherwise here.
  const bool changed = groupMemberCounts_.isSharedWith(read.countsBase) ? read.countsChanged
                                                                        : read.counts != groupMemberCounts_;
  if (!changed) return false;
  groupMemberCounts_ = std::move(read.counts);
  return true;
}

bool TitleCache::applyListAvatars(TitleListRead& read) {
  bool changed = false;
  if (convAvatars_.isSharedWith(read.avatarsBase)) {
    changed = read.avatarsChanged;
    if (changed) convAvatars_ = std::move(read.avatars);
  } else {
    for (auto it = read.listAvatars.constBegin(); it != read.listAvatars.constEnd(); ++it) {
      const auto held = convAvatars_.constFind(it.key());
      if (held != convAvatars_.constEnd() && *held == it.value()) continue;
      convAvatars_.insert(it.key(), it.value());
      changed = true;
    }
  }
  for (TitleGridRead& grid : read.grids) {
    for (auto it = grid.avatars.constBegin(); it != grid.avatars.constEnd(); ++it) gridUserAvatars_.insert(it.key(), it.value());
    if (grid.ids == gridMemberIds_.value(grid.convId) && grid.avatars == gridAvatars_.value(grid.convId)) continue;
    gridMemberIds_.insert(grid.convId, std::move(grid.ids));
    gridAvatars_.insert(grid.convId, std::move(grid.avatars));
    changed = true;
  }
  return changed;
}

void TitleCache::pruneChannelProfiles(quint64 listSeq) {
  for (auto it = channelProfileSeq_.begin(); it != channelProfileSeq_.end();) {
    if (it.value() < listSeq) {
      channelProfileNames_.remove(it.key());
      it = channelProfileSeq_.erase(it);
    } else {
      ++it;
    }
  }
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
                 ++self->listsRevision_;
                 emit self->changed();
               });
}

}  // namespace pellumo::desktop
