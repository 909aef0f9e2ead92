// Display titles, remarks, member names, avatar file ids and member lists of users, groups and
// channels for one signed-in account, filled from the REST server and from a local snapshot.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/models/contact_book.h"
#include "core/models/title_book.h"
#include "desktop/host/thread_pool_job.h"

class QJsonArray;

namespace pellumo::desktop {

class ApiClient;
struct FriendsRead;
struct TitleSnapshotState;
struct TitleListBase;
struct TitleListRead;

class TitleCache : public QObject {
  Q_OBJECT

 public:
  // A TitleBook list loader: takes the reply's data text, answers whether the list was there.
  using ListLoader = bool (TitleBook::*)(std::string_view);
  using TitleEntries = std::vector<std::pair<std::string, std::string>>;
  using TitleMap = std::map<std::string, std::string>;
  // (conversation id, title) rows, by name.
  using TitleRows = QList<QPair<QString, QString>>;

  // One entry of a cached member list: role 2 owner, 1 administrator, anything else a member.
  struct CachedMember {
    QString userId;
    int role = 0;

    bool operator==(const CachedMember&) const = default;
  };

  // New user requests one ensureUsers call may start.
  static constexpr int kUserFetchLimit = 20;
  // Members shown in a group's grid avatar.
  static constexpr int kGridMemberLimit = 9;
  // Member list requests at the server at once; the rest wait their turn. A list of thousands of
  // groups asks one each, and each answer may be megabytes.
  static constexpr int kMemberListsAtOnce = 4;
  // Friends and pictures the title snapshot holds at most: it is written again after every change.
  static constexpr int kSnapshotFriends = 5000;
  static constexpr int kSnapshotUsers = 10000;

  TitleCache(ApiClient& api, QObject* parent);
  // Where the cache's own work away from the GUI thread runs (the global pool unless a test holds it).
  void setPoolRunner(PoolRunner runner) { poolRunner_ = std::move(runner); }

  // Identity and local names.
  void setMyUserId(const QString& id);
  void setSelfTitle(const QString& title);
  void setUserSummary(const QString& userId, const QString& name);
  void setMySummary(const QString& avatarFileId);
  void addUnknownUser(const QString& userId, const QString& avatarFileId);
  // Names (when not empty) and avatars of people known only from a list such as the friend
  // requests, as the two calls above take them: one changed() for the lot, none when nothing is new.
  struct UserSummary {
    QString userId;
    QString name;
    QString avatarFileId;
  };
  void addUserSummaries(const QList<UserSummary>& users);
  void clear();

  // Lookups: synchronous, never emit, never fetch. Titles and member names come as shown (shownName):
  // empty when nothing visible is left, so that the caller shows its fallback name.
  [[nodiscard]] QString convTitle(const QString& convId) const;
  [[nodiscard]] QString memberName(const QString& convId, const QString& userId) const;
  [[nodiscard]] QString memberNameNoRemark(const QString& convId, const QString& userId) const;
  [[nodiscard]] QString remark(const QString& userId) const;
  [[nodiscard]] QString avatarFileId(const QString& convId) const;
  [[nodiscard]] QString userAvatarFileId(const QString& userId) const;
  [[nodiscard]] bool gridMemberAvatar(const QString& convId, const QString& userId, QString* fileId) const;
  [[nodiscard]] int memberRole(const QString& convId) const;
  // The "member_count" of the group in the list of the user's groups; 0 when it is not listed.
  [[nodiscard]] int groupMemberCount(const QString& convId) const;
  // A member's role in the cached list: 0 when the member or the list is not cached.
  [[nodiscard]] int roleOf(const QString& convId, const QString& userId) const;
  [[nodiscard]] QStringList groupMemberIds(const QString& convId) const;
  // Every member of the cached list in its order (mentions and history want all of them, not the
  // grid avatar's nine).
  [[nodiscard]] QStringList cachedMemberIds(const QString& convId) const;
  [[nodiscard]] bool knowsUser(const QString& userId) const;
  [[nodiscard]] TitleEntries channelEntries() const;
  // The user's groups by name, sorted and made into rows where their list is read (100,000 of them
  // never hold the GUI thread) and handed on shared: a list that keeps them copies nothing.
  [[nodiscard]] const TitleRows& groupRows() const { return groupRows_; }
  // The channels by name, as channelEntries, made again only when the channels or their names
  // changed and handed on shared.
  [[nodiscard]] const TitleRows& channelRows() const { return channelRows_; }
  // Grows whenever the groups or channels listed may have changed: the lists that show them take
  // them again only then, not on every name that arrives.
  [[nodiscard]] quint64 listsRevision() const { return listsRevision_; }
  [[nodiscard]] const TitleBook& titleBook() const { return book_; }
  [[nodiscard]] const ContactBook& contactBook() const { return *contacts_; }
  // The same book, shared: it is replaced, never changed, while someone else holds it.
  [[nodiscard]] std::shared_ptr<const ContactBook> sharedContactBook() const { return contacts_; }
  // Grows whenever the friends may have changed: a list that shows them rebuilds only then, not on
  // every name that arrives.
  [[nodiscard]] quint64 contactsRevision() const { return contactsRevision_; }

  // The title snapshot: a compact JSON document of names and avatars.
  [[nodiscard]] QByteArray snapshot() const;
  // What snapshot() writes, in copies shared with the cache, its groups' picture members still to be
  // named (nameSnapshotGrids): the document is made from it on another thread.
  [[nodiscard]] TitleSnapshotState snapshotState() const;
  void restoreSnapshot(const QByteArray& bytes);

  // Loading the friend, group and channel lists.
  void refresh();
  void fetchFriends();
  void fetchList(const QString& path, ListLoader loader);
  void refreshChannelProfile(const QString& convId);

  // Fetching names that are still missing.
  void ensurePeerNames(const QStringList& ids);
  void ensureMemberNames(const QString& convId, const QStringList& userIds);
  void fetchUnnamedPeers(const QStringList& convIds);
  void fetchUnnamedMembers(const QList<QPair<QString, QString>>& pairs);
  void ensureGroupMembers(const QString& convId);
  void fetchGroupMembers(const QString& convId);
  void ensureUsers(const std::vector<std::string>& userIds);
  void fetchUser(const QString& userId);
  // For callers that hand over only the conversations that changed: how many calls left users for
  // a later call (its limit reached), and how many times the users that failed were forgotten (to
  // be asked again). When either grew, the next call should name every conversation.
  [[nodiscard]] quint64 callsLeavingUsers() const { return callsLeavingUsers_; }
  [[nodiscard]] quint64 failuresForgotten() const { return failuresForgotten_; }
  // Members the last run alone named that were looked at to be asked for: each once after the
  // snapshot is restored, not on every group list.
  [[nodiscard]] quint64 lastRunMembersLookedAt() const { return lastRunMembersLookedAt_; }

 signals:
  void changed();

 private:
  // The friend list: read here when short, else read and merged on a pool thread.
  void readFriendsAway(const QByteArray& data);
  void applyFriends(const std::shared_ptr<FriendsRead>& read);
  [[nodiscard]] QString givenConvTitle(const QString& convId) const;
  [[nodiscard]] QString givenMemberName(const QString& convId, const QString& userId) const;
  [[nodiscard]] QString givenMemberNameNoRemark(const QString& convId, const QString& userId) const;
  [[nodiscard]] QString lastRunName(const QString& convId, const QString& userId) const;
  // Asks the server for the members named only by the last run.
  void renameLastRunMembers();
  // Member lists wait in one queue: `first` puts the group ahead of those waiting (someone opened
  // something that lists its members), otherwise it goes last.
  void queueMemberList(const QString& convId, bool first);
  void sendQueuedMemberLists();
  void sendMemberList(const QString& convId);
  // The lists sent before a refresh are answered for the names before it: they wait their turn again.
  void requeueSentMemberLists();
  // A group or channel list: what it writes as held now, taken along where its answer is read; the
  // answer applied, or compared again when what it writes changed since it was asked for.
  [[nodiscard]] TitleListBase listBase(bool groups) const;
  void applyList(std::shared_ptr<TitleListRead> read, quint64 seq, quint64 epoch);
  void compareListAgain(std::shared_ptr<TitleListRead> read, quint64 seq, quint64 epoch);
  bool applyListPictures(TitleListRead& read);
  void takeTitles(bool groups, TitleListRead& read);
  // The title of a group or channel no longer listed; null when none was ever read.
  [[nodiscard]] const std::string* formerTitle(const std::string& convId) const;
  // Forgets the channel profile names asked for before the list `listSeq`; true when one was known.
  bool pruneChannelProfiles(quint64 listSeq);
  // The channels or their names changed: their rows are made again and the lists told.
  void remakeChannelRows();

  ApiClient& api_;
  TitleBook book_;
  // The book's groups and channels by name, sorted where their list was read; replaced, never changed.
  std::shared_ptr<const TitleEntries> groupsByName_;
  std::shared_ptr<const TitleEntries> channelsByName_;
  // The book written in place only while nobody shares it (ownContacts).
  ContactBook& ownContacts();
  std::shared_ptr<ContactBook> contacts_;
  quint64 contactsRevision_ = 1;
  TitleRows groupRows_;
  TitleRows channelRows_;
  quint64 listsRevision_ = 1;
  QHash<QString, QString> localNames_;
  QString selfTitle_;
  QSet<QString> usersInFlight_;
  QSet<QString> failedUsers_;
  quint64 callsLeavingUsers_ = 0;
  quint64 failuresForgotten_ = 0;
  // Groups whose member list is asked for and not yet answered: waiting in the queue or sent since
  // the last refresh.
  QSet<QString> memberListsInFlight_;
  QSet<QString> memberListsSent_;
  // May hold a group more than once or one no longer waiting; those are passed over.
  std::deque<QString> memberListQueue_;
  // Member list requests at the server, of this refresh or an earlier one.
  int memberListRequests_ = 0;
  QString myUserId_;
  QHash<QString, QList<CachedMember>> groupMembers_;
  QHash<QString, int> groupMemberCounts_;
  QHash<QString, QString> userAvatars_;
  QHash<QString, QString> convAvatars_;
  QHash<QString, QStringList> gridMemberIds_;
  QHash<QString, QString> gridUserAvatars_;
  QHash<QString, QHash<QString, QString>> gridAvatars_;
  // Names of grid members as the last run knew them (snapshot): shown until the server names them.
  QHash<QString, QHash<QString, QString>> lastRunNames_;
  // Those of them still to be asked for, as (user, group) by user, walked once after a restore and
  // then from `lastRunNext_` on, a request limit's worth per group list.
  std::vector<std::pair<std::string, std::string>> lastRunUnnamed_;
  size_t lastRunNext_ = 0;
  bool lastRunWalked_ = false;
  quint64 lastRunMembersLookedAt_ = 0;
  QHash<QString, QString> localAvatars_;
  QSet<QString> memberListsFetched_;
  quint64 refreshEpoch_ = 0;
  quint64 requestSeq_ = 0;
  quint64 channelListSeq_ = 0;
  QHash<QString, quint64> channelProfileSeq_;
  QHash<QString, QString> channelProfileNames_;
  quint64 generation_ = 0;
  PoolRunner poolRunner_ = runInThreadPool;
  // Grow whenever what the group (channel) lists write changed: a list answer compared with what
  // was held when it was asked for is taken as compared only while its kind's version holds.
  quint64 groupListVersion_ = 0;
  quint64 channelListVersion_ = 0;
  // Titles of the groups (channels) a list no longer names, kept for their conversations: the maps
  // lists replaced, newest first, until a fold away from the GUI thread makes them part of the kept
  // ones (less the ids listed again).
  struct FormerTitles {
    std::shared_ptr<const TitleMap> kept = std::make_shared<const TitleMap>();
    std::vector<std::shared_ptr<const TitleMap>> replaced;
    quint64 fold = 0;
  };
  std::array<FormerTitles, 2> formerTitles_;
};

}  // namespace pellumo::desktop
