/*
 * Tests how TitleCache turns its state into one compact JSON document and merges such a document
 * back in. Most tests fill the fixture's cache from canned server replies or build a document by
 * hand, restore it, and then ask for names, avatars, grids and counts. Replies arrive
 * asynchronously, so a test reads finishedReplies before it sends anything and waits for a known
 * number more before it checks. Where a next start is played through, a second cache with no lists
 * loaded takes the document. The last test sends it through TitleSnapshotStore and the message
 * store's database.
 */
#include "desktop/directory/title_cache.h"

#include <QJsonArray>

#include "core/store/message_store.h"
#include "desktop/directory/title_snapshot_store.h"
#include "tests/desktop/directory/title_cache_fixture.h"

namespace pellumo::desktop::testing {
namespace {

using TitleCacheSnapshot = TitleCacheTest;

// Input that is not a JSON object gives an empty object, so a broken document shows up in the
// checks as missing keys, not as a parse error.
QJsonObject parsed(const QByteArray& bytes) { return QJsonDocument::fromJson(bytes).object(); }

TEST_F(TitleCacheSnapshot, DocumentHoldsWhatTheCacheKnows) {
  loadLists();
  cache->setMySummary(QStringLiteral("mine"));
  cache->addUnknownUser(QStringLiteral("650"), QStringLiteral("a650"));
  const QByteArray bytes = cache->snapshot();
  EXPECT_FALSE(bytes.contains('\n'));  // compact
  const QJsonObject doc = parsed(bytes);
  EXPECT_EQ(doc.value("v").toInt(), 1);

  // One map takes avatars from several sources: the signed-in user's own summary under the user id
  // 100, the friend list, and the user added by hand.
  const QJsonObject users = doc.value("users").toObject();
  EXPECT_EQ(users.value("100").toString(), "mine");
  EXPECT_EQ(users.value("200").toString(), "");  // friend avatar "0" written empty
  EXPECT_EQ(users.value("201").toString(), "fc");
  EXPECT_EQ(users.value("300").toString(), "");
  EXPECT_EQ(users.value("650").toString(), "a650");

  // Groups and channels share this map, kept apart by the prefix of their ids. The whole object is
  // compared, so g_42 must be there with its empty avatar and an extra key would fail.
  EXPECT_EQ(doc.value("convs").toObject(), (QJsonObject{{"g_1", "ga"}, {"g_42", ""}, {"c_7", "77"}}));
  // Each grid member with the name the cache has for it (none yet for 300).
  EXPECT_EQ(doc.value("grids").toObject().value("g_1").toArray(),
            (QJsonArray{QJsonArray{"200", "x1", "Bob"}, QJsonArray{"300", ""}}));
  // Only groups have counts, and they are written as JSON numbers; a count given as text is not
  // taken on restore.
  EXPECT_EQ(doc.value("counts").toObject(), (QJsonObject{{"g_1", 3}, {"g_42", 9}}));

  const QJsonArray friends = doc.value("friends").toArray();
  ASSERT_EQ(friends.size(), 2);
  const QJsonObject bob = friends.at(0).toObject();
  EXPECT_EQ(bob.value("friend_id").toString(), "200");
  EXPECT_EQ(bob.value("avatar_file_id").toString(), "0");
  EXPECT_EQ(bob.value("version").toString(), "5");
  // keys() returns the names sorted, so this list is alphabetical and pins the exact set of fields
  // saved for a friend.
  EXPECT_EQ(bob.keys(), (QStringList{"avatar_file_id", "friend_id", "initial", "nickname", "pinyin", "pinyin_abbr",
                                     "remark", "source", "star", "tags", "version"}));
  const QJsonObject carol = friends.at(1).toObject();
  EXPECT_EQ(carol.value("star").toBool(), true);
  EXPECT_EQ(carol.value("tags").toArray(), QJsonArray{"work"});

  // These are arrays, so the comparison fixes the order as well: Chess comes before Hikers.
  EXPECT_EQ(doc.value("groups").toArray(),
            (QJsonArray{QJsonObject{{"conv_id", "g_42"}, {"name", "Chess"}}, QJsonObject{{"conv_id", "g_1"}, {"name", "Hikers"}}}));
  EXPECT_EQ(doc.value("channels").toArray(), (QJsonArray{QJsonObject{{"conv_id", "c_7"}, {"name", "News"}}}));
}

TEST_F(TitleCacheSnapshot, RoundTripRestoresNamesAvatarsAndGrids) {
  loadLists();
  // The member list brings the group nicknames "B in group" for 200 and "Danny" for 300, which the
  // saved grid then has to carry.
  loadMembers(QStringLiteral("g_1"), kMembersG1);
  peer.route("GET", "/v1/channels/7", ok(R"({"conv_id":"c_7","name":"Fresh news"})"));
  peer.route("GET", "/v1/users/650", ok(R"({"id":"650","nickname":"Stranger","avatar_file_id":"a650"})"));
  // Read before either request goes out. Each of the two calls below brings one reply, so before +
  // 2 means both the channel profile and the user record are in.
  const int before = finishedReplies;
  cache->refreshChannelProfile(QStringLiteral("c_7"));
  cache->ensureUsers({"650"});
  ASSERT_TRUE(waitReplies(before + 2));
  const QByteArray bytes = cache->snapshot();

  TitleCache restored(*api, nullptr);
  QSignalSpy restoredChanges(&restored, &TitleCache::changed);
  // Set before the restore because a title such as s_100_200 can be resolved only when the cache
  // knows which of the two ids is its own.
  restored.setMyUserId(QStringLiteral("100"));
  restored.restoreSnapshot(bytes);
  // One signal comes from setMyUserId() and one from restoreSnapshot(), however many sections the
  // document fills.
  EXPECT_EQ(restoredChanges.size(), 2);

  for (const char* id : {"s_100_200", "s_100_201", "g_1", "g_42", "c_7"}) {
    EXPECT_EQ(restored.convTitle(QString::fromLatin1(id)), cache->convTitle(QString::fromLatin1(id))) << id;
    EXPECT_EQ(restored.avatarFileId(QString::fromLatin1(id)), cache->avatarFileId(QString::fromLatin1(id))) << id;
  }
  // The channel list called c_7 "News"; the fetched profile's name is the one that must survive
  // the round trip.
  EXPECT_EQ(restored.convTitle(QStringLiteral("c_7")), QStringLiteral("Fresh news"));
  for (const char* id : {"200", "201", "300", "650"}) {
    EXPECT_EQ(restored.userAvatarFileId(QString::fromLatin1(id)), cache->userAvatarFileId(QString::fromLatin1(id))) << id;
  }
  EXPECT_EQ(restored.groupMemberIds(QStringLiteral("g_1")), (QStringList{"200", "300"}));
  EXPECT_EQ(restored.remark(QStringLiteral("200")), QStringLiteral("Bobby"));
  EXPECT_EQ(restored.contactBook().friends.size(), 2u);
  // The grid's members keep the names the group showed, a stranger's group nickname too, and the
  // groups their member counts.
  EXPECT_EQ(restored.memberName(QStringLiteral("g_1"), QStringLiteral("300")), QStringLiteral("Danny"));
  EXPECT_EQ(restored.memberNameNoRemark(QStringLiteral("g_1"), QStringLiteral("300")), QStringLiteral("Danny"));
  // The saved friend entry supplies the remark Bobby, which goes before the name stored with the
  // grid.
  EXPECT_EQ(restored.memberName(QStringLiteral("g_1"), QStringLiteral("200")), QStringLiteral("Bobby"));
  EXPECT_EQ(restored.groupMemberCount(QStringLiteral("g_1")), 3);
  EXPECT_EQ(restored.groupMemberCount(QStringLiteral("g_42")), 9);
  // Not carried: names of strangers outside the grids, whole member lists and roles.
  EXPECT_EQ(restored.convTitle(QStringLiteral("s_100_650")), QString());
  EXPECT_EQ(restored.memberName(QStringLiteral("g_42"), QStringLiteral("300")), QString());
  EXPECT_EQ(restored.memberRole(QStringLiteral("g_1")), 0);
  EXPECT_TRUE(restored.cachedMemberIds(QStringLiteral("g_1")).isEmpty());
  // Re-saving what was restored gives the same document, but for the friend in the grid, whom the
  // friend list names when no group nickname is loaded.
  QJsonObject expected = parsed(bytes);
  // Qt hands out JSON values as copies, so the changed grids object has to be inserted into
  // expected again to take effect.
  QJsonObject grids = expected.value("grids").toObject();
  // For 200 the name becomes the friend's nickname Bob, not the remark Bobby. Danny stays, because
  // the restored cache has no other name for 300.
  grids.insert("g_1", QJsonArray{QJsonArray{"200", "x1", "Bob"}, QJsonArray{"300", "", "Danny"}});
  expected.insert("grids", grids);
  // Makes sure the first document really held the group nickname; otherwise the replacement above
  // would change nothing and prove nothing.
  EXPECT_EQ(parsed(bytes).value("grids").toObject().value("g_1").toArray().at(0).toArray().at(2).toString(),
            QStringLiteral("B in group"));
  EXPECT_EQ(parsed(restored.snapshot()), expected);
}

// A start without the server names the members of the groups' grids as the last run did; once
// the server's group list comes, the members only that run named are asked for again, and the
// server's names take over.
TEST_F(TitleCacheSnapshot, MembersNamedByTheLastRunAreAskedForOnceTheGroupsArrive) {
  // The four members cover the cases: 200 is a friend saved without a name, 300 has a saved name,
  // 301 has none, and the last has a name but an unusable id. The counts add a number given as
  // text and a negative one.
  const QJsonObject doc{
      {"v", 1},
      {"grids", QJsonObject{{"g_1", QJsonArray{QJsonArray{"200", "x1"}, QJsonArray{"300", "", "Danny"},
                                              QJsonArray{"301", ""}, QJsonArray{"../302", "", "Mallory"}}}}},
      {"counts", QJsonObject{{"g_1", 3}, {"g_5", "4"}, {"g_6", -2}}},
  };
  cache->setMyUserId(QStringLiteral("100"));
  cache->restoreSnapshot(QJsonDocument(doc).toJson());
  EXPECT_EQ(cache->memberName(QStringLiteral("g_1"), QStringLiteral("300")), QStringLiteral("Danny"));
  EXPECT_EQ(cache->memberName(QStringLiteral("g_1"), QStringLiteral("301")), QString());
  // An id that is no account id is not held, so never asked for.
  EXPECT_EQ(cache->memberName(QStringLiteral("g_1"), QStringLiteral("../302")), QString());
  // A member without a saved name still keeps its place in the grid; only the unusable id is
  // dropped.
  EXPECT_EQ(cache->groupMemberIds(QStringLiteral("g_1")), (QStringList{"200", "300", "301"}));
  EXPECT_EQ(cache->groupMemberCount(QStringLiteral("g_1")), 3);
  EXPECT_EQ(cache->groupMemberCount(QStringLiteral("g_5")), 0);  // not a number
  EXPECT_EQ(cache->groupMemberCount(QStringLiteral("g_6")), 0);

  // Routed before refresh(), since the cache asks for 300 by itself once the group list has
  // arrived.
  peer.route("GET", "/v1/users/300", ok(R"({"id":"300","nickname":"Daniel"})"));
  routeLists();
  const int before = finishedReplies;
  cache->refresh();
  // Three of the replies are the friend, group and channel lists; the fourth is the record of user
  // 300.
  ASSERT_TRUE(waitReplies(before + 4));
  // Only the member the last run alone named is asked for.
  QStringList asked;
  for (const PeerRequest& request : peer.requests())
    if (request.path.startsWith("/v1/users/")) asked.append(QString::fromUtf8(request.path));
  EXPECT_EQ(asked, QStringList{QStringLiteral("/v1/users/300")});
  EXPECT_EQ(cache->memberName(QStringLiteral("g_1"), QStringLiteral("300")), QStringLiteral("Daniel"));
  EXPECT_EQ(cache->groupMemberCount(QStringLiteral("g_42")), 9);  // the server's counts replace them
}

// The members the last run alone named are looked at once after the restore, not again on every
// group list: a later list renaming one group asks for nobody and shows the new name.
TEST_F(TitleCacheSnapshot, MembersNamedByTheLastRunAreLookedAtOnce) {
  // Three saved entries for two people: 301 stands in both groups. This keeps the count of entries
  // walked apart from the count of users asked for.
  const QJsonObject doc{
      {"v", 1},
      {"grids", QJsonObject{{"g_1", QJsonArray{QJsonArray{"300", "", "Danny"}, QJsonArray{"301", "", "Erin"}}},
                            {"g_42", QJsonArray{QJsonArray{"301", "", "Erin"}}}}},
  };
  cache->setMyUserId(QStringLiteral("100"));
  cache->restoreSnapshot(QJsonDocument(doc).toJson());
  peer.route("GET", "/v1/users/300", ok(R"({"id":"300","nickname":"Daniel"})"));
  peer.route("GET", "/v1/users/301", ok(R"({"id":"301","nickname":"Erina"})"));
  routeLists();
  int before = finishedReplies;
  cache->refresh();
  // Three lists and two user records make five replies; 301 is fetched once although two groups
  // name it.
  ASSERT_TRUE(waitReplies(before + 5));
  // Counts grid entries, not people: two in g_1 and one in g_42.
  EXPECT_EQ(cache->lastRunMembersLookedAt(), 3u);
  EXPECT_EQ(cache->memberName(QStringLiteral("g_42"), QStringLiteral("301")), QStringLiteral("Erina"));

  // Renames g_1 from Hikers to Alps, so the later list carries a real change and is not just a
  // repeat.
  peer.route("GET", "/v1/groups/mine", ok(R"({"groups":[{"conv_id":"g_1","name":"Alps"},{"conv_id":"g_42","name":"Chess"}]})"));
  // Taken after the first round has settled, so any request beyond the list itself would show as
  // more than one extra.
  const qsizetype requests = peer.requests().size();
  before = finishedReplies;
  cache->fetchList(QStringLiteral("/v1/groups/mine"), &TitleBook::loadGroups);
  ASSERT_TRUE(waitReplies(before + 1));
  EXPECT_EQ(cache->lastRunMembersLookedAt(), 3u) << "the last run's members are not walked again";
  EXPECT_EQ(peer.requests().size(), requests + 1) << "the list alone";
  EXPECT_EQ(cache->groupRows(), (TitleCache::TitleRows{{"g_1", "Alps"}, {"g_42", "Chess"}}));
  EXPECT_EQ(cache->memberName(QStringLiteral("g_1"), QStringLiteral("300")), QStringLiteral("Daniel"));

  // A snapshot restored again walks them again.
  cache->restoreSnapshot(QJsonDocument(doc).toJson());
  before = finishedReplies;
  cache->fetchList(QStringLiteral("/v1/groups/mine"), &TitleBook::loadGroups);
  ASSERT_TRUE(waitReplies(before + 1));
  // The counter runs on over restores: the 3 from the first walk and 3 more from this one.
  EXPECT_EQ(cache->lastRunMembersLookedAt(), 6u);
}

TEST_F(TitleCacheSnapshot, UnreadableOrForeignDocumentsAreIgnored) {
  // Has no version of its own. good.mid(1) drops the opening brace, so a prefix such as {"v":2,
  // followed by the rest forms a complete object.
  const QByteArray good = R"({"users":{"5":"f5"},"convs":{"g_1":"ga"},"groups":[{"conv_id":"g_1","name":"G"}]})";
  // Covers text that does not parse, a root that is an array, an object without a version, and
  // versions other than the number 1. The string "1" and the fraction 1.5 are there so that a
  // loose conversion to 1 would be noticed.
  const QByteArray inputs[] = {
      "", "not json", "[1,2]", "{}", "{\"v\":2," + good.mid(1), "{\"v\":\"1\"," + good.mid(1),
      "{\"v\":1.5," + good.mid(1), "{\"v\":0," + good.mid(1), "{\"v\":null," + good.mid(1),
  };
  // The same cache takes every input in turn, so anything left behind by one of them would also
  // fail the later rounds.
  for (const QByteArray& input : inputs) {
    cache->restoreSnapshot(input);
    EXPECT_EQ(changes->size(), 0) << input.constData();
    EXPECT_EQ(cache->convTitle(QStringLiteral("g_1")), QString()) << input.constData();
    EXPECT_EQ(cache->userAvatarFileId(QStringLiteral("5")), QString()) << input.constData();
  }
  // The same body is accepted once the version is 1, which shows that the version alone had it
  // refused above.
  cache->restoreSnapshot("{\"v\":1," + good.mid(1));
  EXPECT_EQ(changes->size(), 1);
  EXPECT_EQ(cache->convTitle(QStringLiteral("g_1")), QStringLiteral("G"));
  EXPECT_EQ(cache->userAvatarFileId(QStringLiteral("5")), QStringLiteral("f5"));
}

TEST_F(TitleCacheSnapshot, GridsKeepTheFirstNineNamedMembers) {
  // An empty id and an id that is a number, not text, are passed over. They stand first to show
  // that skipped entries do not use up any of the nine places.
  QJsonArray members{QJsonArray{"", "skipped"}, QJsonArray{1, "not text"}};
  for (int i = 1; i <= 12; ++i) members.append(QJsonArray{QString::number(i), QStringLiteral("f%1").arg(i)});
  const QJsonObject doc{{"v", 1}, {"grids", QJsonObject{{"g_9", members}, {"g_0", QJsonArray()}}},
                        {"users", QJsonObject{{"7", 7}}}};
  cache->restoreSnapshot(QJsonDocument(doc).toJson());
  EXPECT_EQ(cache->groupMemberIds(QStringLiteral("g_9")),
            (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
  QString fileId;
  // Members 9 and 10 are the two sides of the limit: f9 is the last avatar kept, and 10 is not
  // found at all.
  EXPECT_TRUE(cache->gridMemberAvatar(QStringLiteral("g_9"), QStringLiteral("9"), &fileId));
  EXPECT_EQ(fileId, QStringLiteral("f9"));
  EXPECT_FALSE(cache->gridMemberAvatar(QStringLiteral("g_9"), QStringLiteral("10"), &fileId));
  EXPECT_EQ(cache->groupMemberIds(QStringLiteral("g_0")), QStringList());
  EXPECT_EQ(cache->userAvatarFileId(QStringLiteral("7")), QString());  // not a string
}

TEST_F(TitleCacheSnapshot, RestoringMergesWithoutReplacingFresherData) {
  // The server's lists are loaded first, so the document meets entries that are already held and
  // must not overwrite them.
  loadLists();
  const QJsonObject doc{
      {"v", 1},
      {"users", QJsonObject{{"900", "u1"}}},
      {"convs", QJsonObject{{"g_1", "stale"}, {"g_77", "g77"}}},
      {"grids", QJsonObject{{"g_1", QJsonArray{QJsonArray{"999", "z"}}}}},
      {"friends", QJsonArray{QJsonObject{{"friend_id", "200"}, {"remark", "Old remark"}, {"version", "4"}},
                             QJsonObject{{"friend_id", "202"}, {"nickname", "Dora"}, {"version", "42"}}}},
      {"groups", QJsonArray{QJsonObject{{"conv_id", "g_77"}, {"name", "Saved group"}}}},
      {"channels", QJsonArray{QJsonObject{{"conv_id", "c_77"}, {"name", "Saved channel"}}}},
  };
  cache->restoreSnapshot(QJsonDocument(doc).toJson());
  EXPECT_EQ(changes->size(), 1);
  EXPECT_EQ(cache->avatarFileId(QStringLiteral("g_1")), QStringLiteral("ga"));  // held entries stay
  EXPECT_EQ(cache->avatarFileId(QStringLiteral("g_77")), QStringLiteral("g77"));
  // A grid that is already held stays as it is; the saved member 999 is not mixed into it.
  EXPECT_EQ(cache->groupMemberIds(QStringLiteral("g_1")), (QStringList{"200", "300"}));
  EXPECT_EQ(cache->remark(QStringLiteral("200")), QStringLiteral("Bobby"));  // version 5 beats 4
  // Friends are merged one by one: 202 is new to the cache and is added, while the older entry for
  // 200 is turned down.
  EXPECT_EQ(cache->convTitle(QStringLiteral("s_100_202")), QStringLiteral("Dora"));
  // Group names are not merged entry by entry like avatars: g_77 did get its avatar from convs,
  // yet has no title.
  EXPECT_EQ(cache->convTitle(QStringLiteral("g_77")), QString());  // the server's groups stay
  EXPECT_EQ(cache->convTitle(QStringLiteral("g_1")), QStringLiteral("Hikers"));
  EXPECT_EQ(cache->convTitle(QStringLiteral("c_77")), QString());
  EXPECT_EQ(cache->userAvatarFileId(QStringLiteral("900")), QStringLiteral("u1"));

  // A second restore replaces the local avatars and signals again.
  cache->restoreSnapshot(QJsonDocument(QJsonObject{{"v", 1}, {"users", QJsonObject{{"900", "u2"}}}}).toJson());
  EXPECT_EQ(changes->size(), 2);
  EXPECT_EQ(cache->userAvatarFileId(QStringLiteral("900")), QStringLiteral("u2"));

  // The friend delta continues from the highest saved version.
  EXPECT_EQ(cache->titleBook().friendsVersion, 42);
  const int before = finishedReplies;
  cache->fetchFriends();
  ASSERT_TRUE(waitReplies(before + 1));
  EXPECT_EQ(to("/v1/friends").last().target, "/v1/friends?since_version=42");
}

// The snapshot is written after every change of names: past its bound it holds the first friends
// only, and a cache restored from it asks for the whole friend list again.
TEST_F(TitleCacheSnapshot, ALongFriendListIsKeptUpToTheBoundAndReadWholeAgainAfterARestore) {
  // Goes 1000 past the bound, so that the cut really happens.
  constexpr int kFriends = TitleCache::kSnapshotFriends + 1000;
  QByteArray friends = R"({"friends":[)";
  for (int i = 0; i < kFriends; ++i) {
    if (i > 0) friends += ',';
    // The first arg() fills both places marked %1, the second the version. For i = 0 this gives id
    // 50000, nickname F50000 and version 1, so each later friend has a higher version.
    friends += QStringLiteral(R"({"friend_id":"%1","nickname":"F%1","version":%2})").arg(50000 + i).arg(i + 1).toUtf8();
  }
  friends += "]}";
  routeLists(friends);
  cache->setMyUserId(QStringLiteral("100"));
  cache->refresh();
  // Waits on the contact book itself, so the snapshot is not taken before all the friends are in
  // it.
  ASSERT_TRUE(TestPeer::waitFor([this] { return cache->contactBook().friends.size() == size_t(kFriends); }, 20000));
  const QByteArray bytes = cache->snapshot();
  const QJsonObject doc = parsed(bytes);
  EXPECT_EQ(doc.value("friends").toArray().size(), TitleCache::kSnapshotFriends);
  EXPECT_TRUE(doc.value("friends_cut").toBool());
  // The avatar map has a bound of its own, separate from that of the friend list.
  EXPECT_LE(doc.value("users").toObject().size(), TitleCache::kSnapshotUsers);

  TitleCache restored(*api, nullptr);
  restored.setMyUserId(QStringLiteral("100"));
  restored.restoreSnapshot(bytes);
  EXPECT_EQ(restored.contactBook().friends.size(), size_t(TitleCache::kSnapshotFriends));
  // The saved friends do carry versions, but continuing from the highest would ask only for later
  // changes, and a friend who was cut could stay missing. friends_cut therefore sets the start
  // back to 0.
  EXPECT_EQ(restored.titleBook().friendsVersion, 0) << "the cut list is asked for whole";
  // Drops the first cache's requests, so the friend request checked below can only be the restored
  // cache's.
  peer.clearRequests();
  const int before = finishedReplies;
  restored.fetchFriends();
  ASSERT_TRUE(waitReplies(before + 1));
  EXPECT_EQ(to("/v1/friends").last().target, "/v1/friends?since_version=0");
  // The full reply adds the 1000 friends that were cut without doubling those restored from the
  // snapshot.
  ASSERT_TRUE(TestPeer::waitFor([&] { return restored.contactBook().friends.size() == size_t(kFriends); }, 20000));
}

TEST_F(TitleCacheSnapshot, SnapshotLivesUnderOfflineCacheInTheMessageStore) {
  loadLists();
  const QString folder = scratchDir(QStringLiteral("snapshot"));
  const QString dbPath = folder + QStringLiteral("/pellumo.db");
  MessageStore store;
  ASSERT_TRUE(store.open(dbPath.toStdString()));
  // Works on the same database file that the message store has open, which is why store can read
  // back what snapshots writes.
  TitleSnapshotStore snapshots(dbPath);

  TitleCache empty(*api, nullptr);
  QSignalSpy emptyChanges(&empty, &TitleCache::changed);
  snapshots.restore(empty, store);  // no key yet: nothing happens
  EXPECT_EQ(emptyChanges.size(), 0);

  snapshots.save(*cache);
  // flush() has to succeed before the store is read; only after it does the test count on the
  // document being there.
  ASSERT_TRUE(snapshots.flush());
  // Compares the raw bytes, so it also needs snapshot() to give the same text each time while the
  // cache is unchanged.
  EXPECT_EQ(QByteArray::fromStdString(store.meta("offline_cache")), cache->snapshot());
  snapshots.restore(empty, store);
  // No user id is set on this cache, so the one signal is the restore's. The group title and the
  // friend's avatar below need no own id.
  EXPECT_EQ(emptyChanges.size(), 1);
  EXPECT_EQ(empty.convTitle(QStringLiteral("g_1")), QStringLiteral("Hikers"));
  EXPECT_EQ(empty.userAvatarFileId(QStringLiteral("201")), QStringLiteral("fc"));
}

}  // namespace
}  // namespace pellumo::desktop::testing
