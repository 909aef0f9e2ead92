/*
 * Checks GroupPins, which keeps each group conversation's role, settings, scrolling notice, own
 * mute and pinned messages. That state comes from two sides, replies to its own requests and
 * pushes handed to handlePush, and many tests are about which side wins when they cross. The
 * fixture gives group 12 standing answers, makes user 7 the current user and counts the changed
 * signal. Mute checks take the time as an argument, so they need no real clock. The last test
 * covers the text shown to a muted user.
 */
#include "desktop/groups/group_pins.h"

#include <QDateTime>
#include <QLocale>
#include <QSignalSpy>

#include "desktop/ui/i18n.h"
#include "tests/desktop/groups/groups_test_support.h"

namespace pellumo::desktop::testing {
namespace {

// Pushes name the group by its bare id, 12, while the queries take this prefixed form.
const QString kConv = QStringLiteral("g_12");

class GroupPinsTest : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    // The notice has spaces around it to show that it is trimmed, and a mute deadline of 0 means
    // not muted.
    answers["GET /v1/groups/12"] =
        ok(R"({"id":"12","my_role":0,"notice":" Hello ","notice_scroll":true,"my_mute_until_ms":0,)"
           R"("settings":{"allow_recall":true,"allow_edit_msg":true}})");
    answers["GET /v1/groups/12/pins"] = ok(R"({"pins":[{"seq":"5","pinned_by":"7","pinned_ms":10,"message":{"a":1}}]})");
    pins = std::make_unique<GroupPins>(*api, nullptr);
    // Pushes about a member are compared with this id to tell an own mute from somebody else's, so
    // it is set before a test pushes anything.
    pins->myUserId = QStringLiteral("7");
    changes = std::make_unique<QSignalSpy>(pins.get(), &GroupPins::changed);
  }

  // Runs the call and waits until the given number of replies reached the client, then settles.
  void runAndWait(const std::function<void()>& call, int replies) {
    // Read before the call so that quick replies are counted as well.
    const int before = finishedReplies;
    call();
    ASSERT_TRUE(waitReplies(before + replies));
    settle();
  }

  // Two replies: the group itself and its pins.
  void open() { runAndWait([this] { pins->ensureLoaded(kConv); }, 2); }

  // Hands the payload over directly, without the network, so its effect can be checked on the next
  // line.
  void push(const char* type, const QByteArray& payload) { pins->handlePush(QString::fromUtf8(type), payload); }

  std::unique_ptr<GroupPins> pins;
  std::unique_ptr<QSignalSpy> changes;
};

TEST_F(GroupPinsTest, OpeningAGroupLoadsRoleSettingsNoticeMuteAndPins) {
  open();
  QStringList requests = sent();
  // The two requests may go out in either order.
  requests.sort();
  EXPECT_EQ(requests, (QStringList{"GET /v1/groups/12", "GET /v1/groups/12/pins"}));
  EXPECT_FALSE(pins->isManager(kConv));
  EXPECT_EQ(pins->scrollNotice(kConv), QStringLiteral("Hello"));
  EXPECT_TRUE(pins->allowRecall(kConv));
  EXPECT_TRUE(pins->allowEditMsg(kConv));
  ASSERT_EQ(pins->pins(kConv).size(), 1);
  // The sequence number arrives as the string "5" and is held as a number.
  EXPECT_EQ(pins->pins(kConv)[0], (PinEntry{5, "7", 10, QJsonObject{{"a", 1}}}));
  EXPECT_EQ(pins->pinnedSeqs(kConv), (QSet<quint64>{5}));
  EXPECT_FALSE(pins->muteState(kConv, 1).has_value());
  // A lower bound: the number of signals may vary, but each must name this conversation.
  EXPECT_GE(changes->size(), 2);
  for (const auto& args : *changes) EXPECT_EQ(args.at(0).toString(), kConv);

  peer.clearRequests();
  runAndWait([this] { pins->ensureLoaded(kConv); }, 1);
  EXPECT_EQ(sent(), (QStringList{"GET /v1/groups/12/pins"})) << "loaded and not muted: only the pins";
}

TEST_F(GroupPinsTest, OtherConversationsAreNotLoaded) {
  // Two ids without the group prefix, one with nothing after it, and one whose slash would change
  // the request path.
  for (const char* id : {"c_12", "s_1_2", "g_", "g_1/2"}) {
    pins->ensureLoaded(QString::fromUtf8(id));
    pins->refreshRole(QString::fromUtf8(id));
  }
  settle();
  EXPECT_TRUE(sent().isEmpty());
  EXPECT_TRUE(changes->isEmpty());
}

TEST_F(GroupPinsTest, APushAfterARequestWinsOverItsReply) {
  // The reply differs from the push below in each setting, so the checks can tell where a value
  // came from.
  scripted["GET /v1/groups/12"] = {delayed(ok(R"({"id":"12","my_role":1,"notice":"N","notice_scroll":true,)"
                                              R"("my_mute_until_ms":9000,)"
                                              R"("settings":{"mute_all":true,"allow_edit_msg":false,"allow_recall":true}})"),
                                           300)};
  runAndWait(
      [this] {
        pins->fetchRole(kConv, true);
        // Handled while the delayed reply is still under way, which makes it the newer word on the
        // settings.
        push("group_settings", R"({"group_id":12,"settings":{"allow_recall":false}})");
      },
      1);
  EXPECT_TRUE(pins->isManager(kConv)) << "the role comes from the reply";
  EXPECT_EQ(pins->scrollNotice(kConv), QStringLiteral("N"));
  EXPECT_FALSE(pins->allowRecall(kConv)) << "the settings come from the push";
  // The push replaces the settings as a whole. The reply's false is discarded, and a missing
  // allow_edit_msg counts as allowed.
  EXPECT_TRUE(pins->allowEditMsg(kConv));
  // mute_all from the reply is discarded with the other settings, hence false. The own deadline of
  // 9000 stays, and it binds a manager too.
  EXPECT_EQ(pins->muteState(kConv, 1), (MuteState{false, 9000})) << "the mute was not pushed: the reply's";
}

TEST_F(GroupPinsTest, AnOwnMutePushedDuringARoleRequestIsReadAgain) {
  scripted["GET /v1/groups/12"] = {delayed(ok(R"({"id":"12","my_role":2,"my_mute_until_ms":9000})"), 300),
                                   ok(R"({"id":"12","my_role":1,"my_mute_until_ms":0})")};
  runAndWait(
      [this] {
        pins->fetchRole(kConv, true);
        // Says that the mute was lifted while a reply that still carries 9000 is on its way.
        push("group_member_changed", R"({"group_id":"12","user_id":"7","mute_until_ms":0})");
      },
      2);
  // The second request was not made by the test: the crossing push caused it.
  EXPECT_EQ(sent(), (QStringList{"GET /v1/groups/12", "GET /v1/groups/12"}));
  EXPECT_EQ(pins->isManager(kConv), true);
  EXPECT_FALSE(pins->muteState(kConv, 1).has_value()) << "the older reply's deadline never applied";
}

TEST_F(GroupPinsTest, ANewerRoleRequestVoidsTheOlderReply) {
  // The older request gets the slow reply, so it arrives after the newer one has been applied.
  scripted["GET /v1/groups/12"] = {delayed(ok(R"({"id":"12","my_role":2,"my_mute_until_ms":0})"), 400),
                                   ok(R"({"id":"12","my_role":1,"my_mute_until_ms":0})")};
  runAndWait(
      [this] {
        pins->fetchRole(kConv, true);
        pins->fetchRole(kConv, true);
      },
      2);
  EXPECT_TRUE(pins->isManager(kConv));
  // This reply has no mute deadline. Passing false below keeps that from causing a read of the
  // member list, so one reply is enough.
  scripted["GET /v1/groups/12"] = {ok(R"({"id":"12","my_role":0})")};
  runAndWait([this] { pins->fetchRole(kConv, false); }, 1);
  EXPECT_FALSE(pins->isManager(kConv));
}

TEST_F(GroupPinsTest, RoleRepliesOfAnotherGroupOrFailuresChangeNothing) {
  // The first reply would make the user an owner, but it carries id 13 and is ignored for group
  // 12.
  for (const PeerResponse& response : {ok(R"({"id":"13","my_role":2})"), failure(5000), ok("[]"), dropped()}) {
    answers["GET /v1/groups/12"] = response;
    runAndWait([this] { pins->fetchRole(kConv, true); }, 1);
  }
  EXPECT_FALSE(pins->isManager(kConv));
  EXPECT_TRUE(changes->isEmpty());
}

TEST_F(GroupPinsTest, PinListRequestsAreCoalesced) {
  // Only the first list is scripted, and it is empty. The follow-up gets the standing answer with
  // one pin.
  scripted["GET /v1/groups/12/pins"] = {delayed(ok(R"({"pins":[]})"), 300)};
  runAndWait(
      [this] {
        // The first call sends a request. The other three arrive while it is under way and
        // together lead to one more, so 4 calls make 2 requests.
        for (int i = 0; i < 4; ++i) pins->fetchPins(kConv);
      },
      2);
  EXPECT_EQ(sent(), (QStringList{"GET /v1/groups/12/pins", "GET /v1/groups/12/pins"}));
  EXPECT_EQ(pins->pins(kConv).size(), 1) << "the second list replaced the first";
}

TEST_F(GroupPinsTest, PinListRepliesWithoutAnArrayKeepTheList) {
  open();
  changes->clear();
  // Used in this order: a null instead of an array, a failure, and a truly empty list. Only the
  // last one clears the pins.
  scripted["GET /v1/groups/12/pins"] = {ok(R"({"pins":null})"), failure(5000), ok(R"({"pins":[]})")};
  runAndWait([this] { pins->fetchPins(kConv); }, 1);
  runAndWait([this] { pins->fetchPins(kConv); }, 1);
  EXPECT_EQ(pins->pins(kConv).size(), 1);
  EXPECT_TRUE(changes->isEmpty());
  runAndWait([this] { pins->fetchPins(kConv); }, 1);
  EXPECT_TRUE(pins->pins(kConv).isEmpty());
  EXPECT_EQ(changes->size(), 1);
}

// The pinned seqs every change of the chat asks for are gathered once per list, where it was read:
// each ask shares the one set rather than passing over thousands of pins again.
TEST_F(GroupPinsTest, PinnedSeqsAreGatheredOncePerList) {
  QByteArray list = R"({"pins":[)";
  for (int i = 1; i <= 5000; ++i) list += QByteArray(i > 1 ? "," : "") + R"({"seq":")" + QByteArray::number(i) + R"("})";
  answers["GET /v1/groups/12/pins"] = ok(list + "]}");
  open();
  // Copying a QSet shares its data until one side changes it, so this copy costs nothing and keeps
  // the old set when a new list arrives.
  const QSet<quint64> first = pins->pinnedSeqs(kConv);
  ASSERT_EQ(first.size(), 5000);
  EXPECT_TRUE(first.contains(4321));
  const QSet<quint64> again = pins->pinnedSeqs(kConv);
  // isDetached() is true when no other set uses the data. A set built afresh for each call would
  // be detached, so false shows the sharing.
  EXPECT_FALSE(again.isDetached()) << "the held set, shared";
  EXPECT_FALSE(first.isDetached());
  scripted["GET /v1/groups/12/pins"] = {ok(R"({"pins":[{"seq":"9"}]})")};
  runAndWait([this] { pins->fetchPins(kConv); }, 1);
  // A new list brings a new set; the 5000 old numbers are not merged into it.
  EXPECT_EQ(pins->pinnedSeqs(kConv), (QSet<quint64>{9}));
}

TEST_F(GroupPinsTest, PinEntriesNeedASequenceNumber) {
  // A sequence number has to be a positive whole number, either as plain digits in a string or as
  // a JSON number. That rules out text, a sign, zero, a fraction and an entry that is no object.
  const auto parsed = parsePins(R"({"pins":[{"seq":"abc"},{"seq":"-5"},{"seq":-5},{"seq":0},{"seq":"123"},)"
                                R"({"seq":123,"pinned_ms":5.9,"pinned_by":8},{"seq":"+7"},{"seq":1.5},"x"]})");
  ASSERT_TRUE(parsed.has_value());
  // Both entries with 123 stay: parsing does not remove duplicates.
  ASSERT_EQ(parsed->size(), 2);
  EXPECT_EQ((*parsed)[0].seq, 123u);
  EXPECT_EQ((*parsed)[1].seq, 123u);
  // The fraction is cut off, not rounded: 5.9 becomes 5.
  EXPECT_EQ((*parsed)[1].pinnedMs, 5);
  // pinned_by has to be a string, so the number 8 is dropped while the entry itself is kept.
  EXPECT_TRUE((*parsed)[1].pinnedBy.isEmpty());
  // No value is different from an empty list: it tells the caller to keep the pins it has.
  EXPECT_FALSE(parsePins(R"({"pins":{}})").has_value());
  EXPECT_FALSE(parsePins("junk").has_value());
}

TEST_F(GroupPinsTest, PinAndUnpinRefuseWithoutGroupOrSequence) {
  int code = 0;
  // Zero is no valid sequence number. The refusal comes within the call, so the code is checked
  // without waiting.
  pins->pin(kConv, 0, [&code](int c) { code = c; });
  EXPECT_EQ(code, 1001);
  code = 0;
  pins->unpin(QStringLiteral("s_1_2"), 5, [&code](int c) { code = c; });
  EXPECT_EQ(code, 1001);
  settle();
  EXPECT_TRUE(sent().isEmpty());
}

TEST_F(GroupPinsTest, PinWritesReloadThePinsOnSuccess) {
  int code = 99;
  // Two replies: the write and the reload of the pins. The failed unpin further down has just its
  // own.
  runAndWait([&] { pins->pin(kConv, 42, [&code](int c) { code = c; }); }, 2);
  EXPECT_EQ(code, 0);
  runAndWait([&] { pins->unpin(kConv, 42, [&code](int c) { code = c; }); }, 2);
  EXPECT_EQ(code, 0);
  answers["DELETE /v1/groups/12/pins/43"] = failure(4003);
  runAndWait([&] { pins->unpin(kConv, 43, [&code](int c) { code = c; }); }, 1);
  EXPECT_EQ(code, 4003);
  EXPECT_EQ(sent(), (QStringList{"POST /v1/groups/12/pins", "GET /v1/groups/12/pins", "DELETE /v1/groups/12/pins/42",
                                 "GET /v1/groups/12/pins", "DELETE /v1/groups/12/pins/43"}));
  // The number travels as a string. It is a 64-bit value, and a JSON number read as a double is
  // exact only up to 2^53.
  EXPECT_EQ(peer.requests()[0].body, QByteArray(R"({"seq":"42"})"));
}

TEST_F(GroupPinsTest, MemberPushes) {
  // Own mute from a push, for a conversation never opened.
  push("group_member_changed", R"({"group_id":12,"user_id":7,"mute_until_ms":5000.7})");
  // The deadline 5000.7 is cut to 5000, so at 4999 the mute still holds. Numeric ids in the push
  // match the string ids held here.
  EXPECT_EQ(pins->muteState(kConv, 4999), (MuteState{false, 5000}));
  EXPECT_EQ(changes->size(), 1);
  push("group_member_changed", R"({"group_id":12,"user_id":7,"mute_until_ms":5000})");
  push("group_member_changed", R"({"group_id":12,"user_id":7})");
  EXPECT_EQ(changes->size(), 1) << "the same deadline, or none, changes nothing";
  settle();
  EXPECT_TRUE(sent().isEmpty()) << "no role was ever requested";

  open();
  peer.clearRequests();
  // Any role change could be behind a push about another member, so the group is read again once
  // its role has been requested before.
  runAndWait([this] { push("group_member_changed", R"({"group_id":"12","user_id":"8","mute_until_ms":1})"); }, 1);
  EXPECT_EQ(sent(), (QStringList{"GET /v1/groups/12"})) << "another member: the role is read again";
  // At time 0 a deadline of 1 would still be running, so this shows that the other member's mute
  // was not taken as the own one. The earlier 5000 was replaced by the 0 that open() loaded.
  EXPECT_FALSE(pins->muteState(kConv, 0).has_value());
}

TEST_F(GroupPinsTest, MuteFallbackReadsTheMemberList) {
  // Leaves out my_mute_until_ms, which is what makes the member list necessary.
  answers["GET /v1/groups/12"] = ok(R"({"id":"12","my_role":0})");
  answers["GET /v1/groups/12/members"] = ok(R"({"members":[{"user_id":"8","mute_until_ms":1},{"user_id":7,"mute_until_ms":777}]})");
  // With false the missing deadline is accepted and nobody counts as muted; with true, below, the
  // members are read as well.
  runAndWait([this] { pins->fetchRole(kConv, false); }, 1);
  EXPECT_FALSE(pins->muteState(kConv, 0).has_value());
  runAndWait([this] { pins->fetchRole(kConv, true); }, 2);
  // Taken from the entry of user 7, not from the first in the list.
  EXPECT_EQ(pins->muteState(kConv, 0), (MuteState{false, 777}));
  EXPECT_EQ(sent(), (QStringList{"GET /v1/groups/12", "GET /v1/groups/12", "GET /v1/groups/12/members"}));
}

TEST_F(GroupPinsTest, PinAndInfoPushesActOnlyOnOpenedConversations) {
  push("group_pins_changed", R"({"group_id":"12"})");
  push("group_info_changed", R"({"group_id":"12","notice":"x","notice_scroll":true})");
  settle();
  EXPECT_TRUE(sent().isEmpty());
  EXPECT_TRUE(changes->isEmpty());

  // The notice has text but does not scroll, so scrollNotice has nothing to show yet.
  answers["GET /v1/groups/12"] = ok(R"({"id":"12","notice":"old","notice_scroll":false})");
  open();
  peer.clearRequests();
  changes->clear();
  runAndWait([this] { push("group_pins_changed", R"({"group_id":12})"); }, 1);
  EXPECT_EQ(sent(), (QStringList{"GET /v1/groups/12/pins"}));
  changes->clear();
  push("group_info_changed", R"({"group_id":"12","notice":"only text"})");
  EXPECT_TRUE(changes->isEmpty()) << "an announcement that does not scroll shows nothing new";
  // Carries no text of its own: the text from the silent push before it was stored and shows up
  // now.
  push("group_info_changed", R"({"group_id":"12","notice_scroll":true})");
  EXPECT_EQ(changes->size(), 1);
  EXPECT_EQ(pins->scrollNotice(kConv), QStringLiteral("only text"));
  // Values of the wrong type, a number for the text and a string for the flag, are ignored.
  push("group_info_changed", R"({"group_id":"12","notice":7,"notice_scroll":"no"})");
  EXPECT_EQ(changes->size(), 1);
}

TEST_F(GroupPinsTest, SettingsPushesApplyToAnyConversation) {
  push("group_settings", R"({"group_id":"30","settings":{"mute_all":true,"allow_edit_msg":false}})");
  const QString conv = QStringLiteral("g_30");
  // The first value tells whether the whole group is muted; the second is the own deadline, 0 if
  // there is none.
  EXPECT_EQ(pins->muteState(conv, 0), (MuteState{true, 0}));
  EXPECT_FALSE(pins->allowEditMsg(conv));
  EXPECT_EQ(changes->size(), 1);
  // Each push replaces all settings, so mute_all and the editing ban vanish here without being
  // named. Without a stored boolean, recall is refused but editing is allowed.
  push("group_settings", R"({"group_id":"30","settings":{"allow_recall":"true"}})");
  EXPECT_FALSE(pins->allowRecall(conv)) << "only a JSON boolean is stored";
  EXPECT_TRUE(pins->allowEditMsg(conv));
  EXPECT_FALSE(pins->muteState(conv, 0).has_value());
  EXPECT_EQ(changes->size(), 2);
  push("group_settings", R"({"group_id":"30","settings":{"allow_recall":true}})");
  EXPECT_TRUE(pins->allowRecall(conv));
  EXPECT_EQ(changes->size(), 3);
  push("group_settings", R"({"group_id":"30","settings":{"allow_recall":true}})");
  EXPECT_EQ(changes->size(), 3) << "nothing moved";
  // No JSON at all, no group id, and settings that are not an object.
  for (const QByteArray& bad : {QByteArray("junk"), QByteArray(R"({"settings":{"mute_all":true}})"),
                                QByteArray(R"({"group_id":"30","settings":[1]})")}) {
    push("group_settings", bad);
  }
  // The payload is valid, but its type is not one that is handled.
  push("group_other", R"({"group_id":"30","settings":{"mute_all":true}})");
  EXPECT_EQ(changes->size(), 3);
}

TEST_F(GroupPinsTest, MuteStateTable) {
  push("group_member_changed", R"({"group_id":12,"user_id":"7","mute_until_ms":1000})");
  EXPECT_EQ(pins->muteState(kConv, 999), (MuteState{false, 1000}));
  EXPECT_FALSE(pins->muteState(kConv, 1000).has_value()) << "the mute ends at its deadline";
  push("group_settings", R"({"group_id":12,"settings":{"mute_all":true}})");
  // Both mutes apply before the deadline. From 1000 on the own one drops out and its deadline is
  // reported as 0.
  EXPECT_EQ(pins->muteState(kConv, 999), (MuteState{true, 1000}));
  EXPECT_EQ(pins->muteState(kConv, 1000), (MuteState{true, 0})) << "no stored role counts as a member";
  // Admins and owners are exempt from the group-wide mute, unlike from a deadline of their own.
  for (int role : {1, 2}) {
    answers["GET /v1/groups/12"] = ok(R"({"id":"12","my_role":)" + QByteArray::number(role) +
                                      R"(,"my_mute_until_ms":0,"settings":{"mute_all":true}})");
    runAndWait([this] { pins->fetchRole(kConv, true); }, 1);
    EXPECT_FALSE(pins->muteState(kConv, 1000).has_value()) << role;
  }
}

TEST_F(GroupPinsTest, RefreshRolesRereadsOnlyMutedConversations) {
  push("group_settings", R"({"group_id":12,"settings":{"mute_all":true}})");
  push("group_settings", R"({"group_id":13,"settings":{"mute_all":false}})");
  // One millisecond after the epoch is long past, so group 14 no longer counts as muted, and group
  // 13 never was.
  push("group_member_changed", R"({"group_id":14,"user_id":"7","mute_until_ms":1})");
  runAndWait([this] { pins->refreshRoles(); }, 1);
  EXPECT_EQ(sent(), (QStringList{"GET /v1/groups/12"}));
}

TEST(MuteHintText, GroupWideOrOwnDeadline) {
  test::qtApp();
  I18n i18n;
  ASSERT_TRUE(i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n")));
  EXPECT_EQ(muteHintText(i18n, MuteState{true, 0}),
            QStringLiteral("All members are muted. Only the owner and admins can send messages."));
  // Built in local time, as the hint prints it, so the expected text holds in any time zone.
  const QDateTime local(QDate(2026, 3, 5), QTime(9, 7));
  const qint64 until = local.toMSecsSinceEpoch();
  // With a deadline present the hint names it, even though the group-wide flag is set as well.
  EXPECT_EQ(muteHintText(i18n, MuteState{true, until}),
            i18n.tr("error.3003") + QStringLiteral(" \u00B7 Muted until ") +
                QLocale(QStringLiteral("en")).toString(local, QLocale::ShortFormat));
  I18n zh;
  ASSERT_TRUE(zh.load(QStringLiteral("zh-CN"), QStringLiteral(":/i18n")));
  // Only the ending is compared. It shows the Chinese date order and the hour padded to two
  // digits.
  EXPECT_TRUE(muteHintText(zh, MuteState{false, until}).endsWith(QString::fromUtf8("3月5日 09:07")))
      << muteHintText(zh, MuteState{false, until}).toStdString();
}

}  // namespace
}  // namespace pellumo::desktop::testing
