// Which conversations and friend requests a list update announces.
#include <gtest/gtest.h>

#include <random>

#include "desktop/app/shell/message_notifications.h"

namespace pellumo::desktop {
namespace {

// Builds small conversation and friend request lists by hand and checks which entries an update
// turns into notifications. Each test keeps one state object across calls: the first call fills it
// and announces nothing, and later calls are measured against what it remembers. The table covers
// a single before and after pair, and the flow tests cover longer sequences where the memory
// matters. A randomized test feeds the same changing list to collectMessageNotifications and
// collectRowNotifications, each with its own state, and requires equal results after every update.
ConversationItem row(const QString& id, quint64 unread, bool muted = false, bool mentioned = false) {
  ConversationItem item;
  item.id = id;
  item.title = QStringLiteral("Title ") + id;
  item.preview = QStringLiteral("Preview ") + id;
  item.unread = unread;
  item.muted = muted;
  item.mentioned = mentioned;
  return item;
}

struct NotifyCase {
  const char* name;
  QList<ConversationItem> before;  // the update that primes
  QList<ConversationItem> after;
  MessageNotifyContext ctx;
  // Matched by position with expectedCounts, in the order the notifications come out.
  QStringList expectedIds;
  QList<qint64> expectedCounts;
  // Unread sum after the second update. Muted rows stay out of it, even when a mention gets them
  // announced.
  qint64 expectedTotal;
};

class CollectMessageNotifications : public ::testing::TestWithParam<NotifyCase> {};

TEST_P(CollectMessageNotifications, AnnouncesOnlyGrowthThatCallsForIt) {
  const NotifyCase& c = GetParam();
  MessageNotifyState state;
  // The priming call uses the case's own context, so notifications_off checks that the state is
  // primed while announcing is off.
  EXPECT_TRUE(collectMessageNotifications(state, c.before, c.ctx).isEmpty()) << "the first update only records";
  const QList<MessageNotification> out = collectMessageNotifications(state, c.after, c.ctx);
  QStringList ids;
  QList<qint64> counts;
  for (const MessageNotification& n : out) {
    ids << n.convId;
    counts << n.newCount;
  }
  EXPECT_EQ(ids, c.expectedIds);
  EXPECT_EQ(counts, c.expectedCounts);
  EXPECT_EQ(state.totalUnread, c.expectedTotal);
  EXPECT_TRUE(state.primed);
}

// The fields are whether the app is active, the id of the conversation on screen, and whether
// notifications are on. A shown conversation is silenced only together with an active app:
// kShowingA keeps "a" quiet, kShowingAInactive does not.
const MessageNotifyContext kInactive{false, QString(), true};
const MessageNotifyContext kShowingA{true, QStringLiteral("a"), true};
const MessageNotifyContext kShowingAInactive{false, QStringLiteral("a"), true};
const MessageNotifyContext kOff{false, QString(), false};

// Counts are the growth since the priming update: in "growth", a goes from 1 to 3 and gives 2, b
// from 0 to 1 gives 1, and the total is 3 + 1 = 4. Silencing a row does not take it out of the
// total: "active_conversation" announces b alone but totals 2 + 1 = 3.
INSTANTIATE_TEST_SUITE_P(
    Table, CollectMessageNotifications,
    ::testing::Values(
        NotifyCase{"growth", {row("a", 1), row("b", 0)}, {row("a", 3), row("b", 1)}, kInactive, {"a", "b"}, {2, 1}, 4},
        NotifyCase{"unchanged_or_less", {row("a", 5)}, {row("a", 2)}, kInactive, {}, {}, 2},
        NotifyCase{"muted_without_mention", {row("m", 1, true)}, {row("m", 4, true)}, kInactive, {}, {}, 0},
        NotifyCase{"muted_with_mention", {row("m", 1, true)}, {row("m", 2, true, true)}, kInactive, {"m"}, {1}, 0},
        NotifyCase{"active_conversation", {row("a", 0), row("b", 0)}, {row("a", 2), row("b", 1)}, kShowingA, {"b"}, {1}, 3},
        NotifyCase{"shown_but_app_inactive", {row("a", 0)}, {row("a", 2)}, kShowingAInactive, {"a"}, {2}, 2},
        NotifyCase{"notifications_off", {row("a", 0)}, {row("a", 2)}, kOff, {}, {}, 2},
        NotifyCase{"new_row_counts_from_zero", {row("a", 0)}, {row("a", 0), row("n", 3)}, kInactive, {"n"}, {3}, 3},
        NotifyCase{"left_and_back", {row("a", 2)}, {row("b", 0)}, kInactive, {}, {}, 0}),
    [](const ::testing::TestParamInfo<NotifyCase>& info) { return std::string(info.param.name); });

TEST(CollectMessageNotificationsFlow, FirstUpdatePrimesWithTotals) {
  MessageNotifyState state;
  const QList<ConversationItem> rows{row("a", 12), row("b", 8), row("m", 30, true)};
  EXPECT_TRUE(collectMessageNotifications(state, rows, kInactive).isEmpty());
  // 12 + 8 = 20; the 30 of the muted row are left out.
  EXPECT_EQ(state.totalUnread, 20);
  // The muted row's count is still remembered. Without it, a later mention there would be measured
  // from zero, as for a new row, and announce old messages.
  EXPECT_EQ(state.lastUnread.value(QStringLiteral("m")), 30);
}

TEST(CollectMessageNotificationsFlow, ArchivedRowLeftOutIsForgottenAndCountsAsNewWhenBack) {
  // The caller leaves archived rows out; when the row comes back its unread count is all new.
  MessageNotifyState state;
  (void)collectMessageNotifications(state, {row("a", 2)}, kInactive);
  (void)collectMessageNotifications(state, {}, kInactive);  // archived
  // The count is 2 as before, but the empty update in between dropped the remembered value, so the
  // growth is 2 - 0.
  const auto out = collectMessageNotifications(state, {row("a", 2)}, kInactive);
  ASSERT_EQ(out.size(), 1);
  EXPECT_EQ(out[0].newCount, 2);
}

TEST(CollectMessageNotificationsFlow, DropThenGrowthNotifiesTheGrowthOnly) {
  MessageNotifyState state;
  (void)collectMessageNotifications(state, {row("a", 5)}, kInactive);
  // The remembered count has to follow the drop to 0. Had it stayed at 5, the later 1 would not
  // look like growth.
  EXPECT_TRUE(collectMessageNotifications(state, {row("a", 0)}, kInactive).isEmpty());
  const auto out = collectMessageNotifications(state, {row("a", 1)}, kInactive);
  ASSERT_EQ(out.size(), 1);
  EXPECT_EQ(out[0].newCount, 1);
}

// Rows the sync made by edits announce what comparing every shown row announces, with the same
// totals and memory, whether an update follows one step of edits, several, or none.
TEST(CollectRowNotifications, FollowingTheEditsAnnouncesWhatComparingEveryRowDoes) {
  // A fixed seed gives the same sequence of edits on every run, so a failing update number can be
  // reproduced.
  std::mt19937 random(4);
  QList<ConversationItem> plain;
  for (int i = 0; i < 40; ++i) plain.append(row(QStringLiteral("c%1").arg(i), i % 3, i % 7 == 0, i % 11 == 0));
  // The last ten rows start archived. They are part of the RowList but are filtered out of the
  // list given to the full comparison.
  for (int i = 30; i < 40; ++i) plain[i].archived = true;
  RowList rows = RowList::distinct(plain);
  MessageNotifyState following;
  MessageNotifyState comparing;
  const MessageNotifyContext contexts[] = {kInactive, kShowingA, kOff, {true, QStringLiteral("c5"), true}};
  int next = 40;
  for (int update = 0; update < 300; ++update) {
    SCOPED_TRACE(update);
    // Updates 13, 26 and so on apply two edits before the next collect call, so the follower meets
    // a list that is not one edit away from the last it saw.
    const int steps = update % 13 == 0 ? 2 : 1;  // now and then a version goes unseen
    for (int s = 0; s < steps && update > 0; ++s) {
      QList<qsizetype> removed;
      // The bound is drawn again at each check, which still gives one to three positions.
      // Duplicates are removed below, so fewer rows may be taken out.
      for (int k = 0; k < 1 + int(random() % 3); ++k) removed.append(qsizetype(random() % plain.size()));
      std::sort(removed.begin(), removed.end());
      removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
      QList<ConversationItem> moved;
      for (const qsizetype at : removed) moved.append(plain.at(at));
      // Back to front, so the smaller positions still point at the right rows: with 2 and 5,
      // removing 5 first leaves 2 where it was.
      for (auto at = removed.crbegin(); at != removed.crend(); ++at) plain.removeAt(*at);
      QList<QPair<qsizetype, ConversationItem>> inserted;
      for (ConversationItem& item : moved) {
        switch (random() % 5) {
          case 0: item.unread += 1 + random() % 3; break;
          case 1: item.unread = 0; break;
          case 2: item.archived = !item.archived; break;
          case 3: item.muted = !item.muted; break;
          // Continues the outer loop, so the row is not inserted again and disappears from the
          // list.
          default: continue;  // went
        }
        inserted.append({0, item});
      }
      // New ids start at c40 and never repeat. Refilling below twenty rows keeps the list from
      // shrinking to nothing, where the modulo by its size would divide by zero.
      if (random() % 4 == 0 || plain.size() < 20) inserted.append({0, row(QStringLiteral("c%1").arg(next++), random() % 4)});
      for (qsizetype k = 0; k < inserted.size(); ++k) {
        // The zeros stored above were placeholders. Changed and new rows go to the top at 0, 1, 2,
        // counted after the removals.
        inserted[k].first = k;
        plain.insert(k, inserted[k].second);
      }
      rows = rows.edited(removed, inserted);
    }
    QList<ConversationItem> shown;
    for (const ConversationItem& item : plain)
      if (!item.archived) shown.append(item);
    const MessageNotifyContext& ctx = contexts[update % 4];
    const QList<MessageNotification> expected = collectMessageNotifications(comparing, shown, ctx);
    // The follower gets the archived rows too and has to leave them out by itself to match.
    ASSERT_EQ(collectRowNotifications(following, rows, ctx), expected);
    ASSERT_EQ(following.totalUnread, comparing.totalUnread);
    ASSERT_EQ(following.lastUnread, comparing.lastUnread);
  }
}

TEST(CollectMessageNotificationsFlow, OffStillRecordsSoTurningOnReplaysNothing) {
  MessageNotifyState state;
  (void)collectMessageNotifications(state, {row("a", 0)}, kInactive);
  (void)collectMessageNotifications(state, {row("a", 4)}, kOff);
  // The count of 4 was recorded while notifications were off, so the growth is now 4 - 4 = 0.
  EXPECT_TRUE(collectMessageNotifications(state, {row("a", 4)}, kInactive).isEmpty());
}

TEST(CollectMessageNotificationsFlow, LockedRowIsAnnouncedAsLocked) {
  MessageNotifyState state;
  ConversationItem locked = row("s_1_2", 0);
  locked.locked = true;
  (void)collectMessageNotifications(state, {locked}, kInactive);
  locked.unread = 1;
  const auto out = collectMessageNotifications(state, {locked}, kInactive);
  ASSERT_EQ(out.size(), 1);
  // The flag travels with the notification while the title stays the row's own, so hiding it is
  // left to whoever shows it.
  EXPECT_TRUE(out[0].locked);
  EXPECT_EQ(out[0].title, QStringLiteral("Title s_1_2"));
}

FriendRequestEntry request(const QString& id, qint64 createdMs, int status = 0) {
  return FriendRequestEntry{id, status, createdMs, QStringLiteral("Name ") + id};
}

TEST(CollectFriendRequestNotices, FirstLookRecordsLaterOnesAnnounceOnce) {
  FriendRequestNotifyState state;
  EXPECT_TRUE(collectFriendRequestNotices(state, {request("r1", 100)}, 0, true).isEmpty());
  const auto two = collectFriendRequestNotices(state, {request("r1", 100), request("r2", 200), request("r3", 300)}, 0, true);
  ASSERT_EQ(two.size(), 2);
  EXPECT_EQ(two[0].id, QStringLiteral("r2"));
  EXPECT_EQ(two[1].id, QStringLiteral("r3"));
  // r1 is gone from the list, and the two announced a call earlier are not repeated.
  EXPECT_TRUE(collectFriendRequestNotices(state, {request("r2", 200), request("r3", 300)}, 0, true).isEmpty());
}

TEST(CollectFriendRequestNotices, SeenHandledAndSilencedRequestsStayQuiet) {
  FriendRequestNotifyState state;
  (void)collectFriendRequestNotices(state, {}, 0, true);
  EXPECT_TRUE(collectFriendRequestNotices(state, {request("old", 100)}, 500, true).isEmpty()) << "before the seen time";
  EXPECT_TRUE(collectFriendRequestNotices(state, {request("done", 900, 1)}, 500, true).isEmpty()) << "not pending";
  EXPECT_TRUE(collectFriendRequestNotices(state, {request("off", 900)}, 500, false).isEmpty()) << "notifications off";
  EXPECT_TRUE(collectFriendRequestNotices(state, {request("off", 900)}, 500, true).isEmpty()) << "met while off";
  // This request shares the time 900 with "off", the newest one met. It was seen before only with
  // status 1, which did not record its id, so it still counts as new.
  EXPECT_EQ(collectFriendRequestNotices(state, {request("done", 900)}, 500, true).size(), 1) << "never met pending";
}

// However many requests were met, the state keeps the newest time and the ids met at it; a request
// met before never comes again, a newer one does.
TEST(CollectFriendRequestNotices, StateStaysSmallAtAnyLength) {
  FriendRequestNotifyState state;
  QList<FriendRequestEntry> list;
  for (int i = 0; i < 10000; ++i) list.append(request(QStringLiteral("r%1").arg(i), 1000 + i));
  EXPECT_TRUE(collectFriendRequestNotices(state, list, 0, true).isEmpty());
  // Times run from 1000 to 10999 without repeats, so r9999 alone holds the newest one.
  EXPECT_EQ(state.idsAtNewest.size(), 1);
  EXPECT_TRUE(collectFriendRequestNotices(state, list, 0, true).isEmpty());
  // 10999 equals the newest time already met, so only the unknown id can tell this request from an
  // old one.
  list.append(request(QStringLiteral("same time"), 1000 + 9999));
  list.append(request(QStringLiteral("newest"), 20000));
  const QList<FriendRequestEntry> fresh = collectFriendRequestNotices(state, list, 0, true);
  ASSERT_EQ(fresh.size(), 2);
  EXPECT_EQ(fresh[0].id, QStringLiteral("same time"));
  EXPECT_EQ(fresh[1].id, QStringLiteral("newest"));
  // The newest time moved to 20000, and the ids kept for 10999 were dropped with it.
  EXPECT_EQ(state.idsAtNewest.size(), 1);
  EXPECT_TRUE(collectFriendRequestNotices(state, list, 0, true).isEmpty());
}

}  // namespace
}  // namespace pellumo::desktop
