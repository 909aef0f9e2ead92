// Preview lines, removal notices, names to resolve and time texts, as tables.
#include <QDateTime>

#include <limits>

#include "desktop/host/api_result.h"
#include "desktop/host/server_time.h"
#include "desktop/host/text_bounds.h"
#include "desktop/main/conversation_sync.h"
#include "desktop/ui/time_format.h"
#include "tests/desktop/main/main_test_support.h"

namespace pellumo::desktop::testing {
namespace {

// Checks the short texts a ConversationSync gives for a conversation: its preview line, the notice
// after a removal and its time, together with the names still to resolve and the order of
// conversation ids. The fixture makes a fresh sync per test, for the user with id 100 and a small
// fixed table of names. Preview lines and times are computed from the arguments passed in, while
// removal notices, names and ids come from state, so a JSON page must go through onPageApplied
// before they are asked for.
ConvPreview preview(std::string key, std::string text, std::string sender, std::map<std::string, std::string> args = {}) {
  ConvPreview p;
  p.key = std::move(key);
  p.text = std::move(text);
  p.senderId = std::move(sender);
  p.args = std::move(args);
  return p;
}

// The sync is built on a reference to the client, so api is declared before sync: members are
// destroyed in reverse order, and the client outlives its user.
class ConversationTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::qtApp();
    api = std::make_unique<ApiClient>(QUrl(QStringLiteral("http://127.0.0.1:9")), 1000);
    sync = std::make_unique<ConversationSync>(*api, english(), nullptr);
    sync->setSelfId(QStringLiteral("100"));
    // Ids 7 and 8 are left out on purpose by the tests below: QHash::value gives an empty string
    // for them, which stands for a name that is not known yet.
    const QHash<QString, QString> names{{"5", "Eve"}, {"6", "Max"}, {"100", "you"}};
    // The lambda captures the table by value because names is a local of SetUp and is gone by the
    // time a test body calls the resolver.
    sync->setSenderNameResolver([names](const QString&, const QString& user) { return names.value(user); });
    sync->setNoticeNameResolver([names](const QString&, const QString& user) { return names.value(user); });
  }

  std::unique_ptr<ApiClient> api;
  std::unique_ptr<ConversationSync> sync;
};

// The id prefix decides the form of the line: the same image preview from user 5 reads "Eve:
// [Image]" in g_1 but "[Image]" in c_1.
TEST_F(ConversationTextsTest, PreviewLines) {
  struct Case {
    const char* name;
    ConvPreview preview;
    const char* conv;
    QString expected;
  };
  // A sender prefix needs a group, some text, a known name and a sender other than 0 and the user:
  // "hi" from 7 stays "hi". Notices take their names from args instead, so group.sys.joined with
  // user_id 6 gives "Max joined the group" although the sender is 5. A key without a translation
  // falls back to the text sent along. In the last rows 1 << 20 characters are cut to
  // kLineTextLimit, and the "Eve: " or "[File] " in front does not count against that limit.
  const QList<Case> cases = {
      {"group image with sender", preview("conv.preview.image", "", "5"), "g_1", "Eve: [Image]"},
      {"channel image", preview("conv.preview.image", "", "5"), "c_1", "[Image]"},
      {"one-to-one text", preview("", "hey", "5"), "s_1", "hey"},
      {"own group message", preview("", "mine", "100"), "g_1", "mine"},
      {"sender 0", preview("", "sys", "0"), "g_1", "sys"},
      {"empty text", preview("", "", "5"), "g_1", ""},
      {"sender without a name yet", preview("", "hi", "7"), "g_1", "hi"},
      {"group notice", preview("group.sys.joined", "fallback", "5", {{"user_id", "6"}}), "g_1", "Max joined the group"},
      {"group notice about me", preview("group.sys.joined", "fallback", "5", {{"user_id", "100"}}), "g_1",
       "You joined the group"},
      {"pat in one-to-one", preview("chat.pat", "", "5", {{"from_id", "5"}, {"to_id", "100"}}), "s_1",
       "\"Eve\" patted me"},
      {"locked", preview("conv.preview.chat_locked", "", ""), "g_1", "[Locked]"},
      {"note", preview("conv.preview.note", "Plans", "5"), "s_1", "[Note] Plans"},
      {"file", preview("conv.preview.file", "a.pdf", "5"), "s_1", "[File] a.pdf"},
      {"own recall", preview("conv.preview.recalled", "", "100"), "g_1", "You recalled a message"},
      {"recall with sender 0", preview("conv.preview.recalled", "", "0"), "g_1", "Message recalled"},
      {"admin recalls a member", preview("conv.preview.recalled", "", "5", {{"recalled_by", "6"}}), "g_1",
       "Max recalled Eve's message"},
      {"wallet notice", preview("notify.recharge_approved", "fallback", "", {{"amount", "1234567"}}), "s_1",
       "Top-up of 1,234,567 DedoZezo completed"},
      {"friend notice", preview("friend.sys.added", "fallback", "", {{"requester_id", "5"}, {"accepter_id", "100"}}),
       "s_1", "You added Eve. Start chatting!"},
      {"unknown notice key", preview("other.sys.thing", "the server's sentence", ""), "s_1", "the server's sentence"},
      {"system label", preview("conv.preview.system", "", "5"), "g_1", "[System Message]"},
      // What a sender writes is taken as a bounded prefix, whatever its length.
      {"a megabyte of text", preview("", std::string(1 << 20, 'x'), "5"), "s_1", QString(kLineTextLimit, u'x')},
      {"a megabyte in a group", preview("", std::string(1 << 20, 'x'), "5"), "g_1",
       QStringLiteral("Eve: ") + QString(kLineTextLimit, u'x')},
      {"a megabyte of file name", preview("conv.preview.file", std::string(1 << 20, 'f'), "5"), "s_1",
       QStringLiteral("[File] ") + QString(kLineTextLimit, u'f')},
  };
  for (const Case& c : cases) {
    // Names the table row in the failure output, as the expectation below has the same source line
    // for all of them.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sync->previewText(c.preview, QLatin1String(c.conv)), c.expected);
  }
}

// An empty self id matches no sender, so 100 is treated like another member and the resolver's
// name for it, "you", becomes the prefix.
TEST_F(ConversationTextsTest, WithoutSelfIdOwnGroupMessagesGetThePrefix) {
  sync->setSelfId(QString());
  EXPECT_EQ(sync->previewText(preview("", "mine", "100"), QStringLiteral("g_1")), QStringLiteral("you: mine"));
}

TEST_F(ConversationTextsTest, RemovalNoticesAndKeys) {
  ApiResult reply;
  // The removals by 0, 7 and 6 differ only in who acted: no person, a person without a known name,
  // and Max. The last entry has no removed flag and must stay without a notice.
  reply.data = R"({"conversations":[
    {"conv_id":"g_1","version":1,"removed":true,"removed_reason":"removed","removed_by":"0"},
    {"conv_id":"g_2","version":2,"removed":true,"removed_reason":"removed","removed_by":"7"},
    {"conv_id":"g_3","version":3,"removed":true,"removed_reason":"removed","removed_by":"6"},
    {"conv_id":"c_4","version":4,"removed":true,"removed_reason":"dissolved"},
    {"conv_id":"g_5","version":5,"removed":true,"removed_reason":"dissolved"},
    {"conv_id":"g_6","version":6,"removed":true,"removed_reason":"left"},
    {"conv_id":"c_7","version":7,"removed":true,"removed_reason":"unsubscribed"},
    {"conv_id":"g_8","version":8}]})";
  sync->onPageApplied(reply);
  // An unresolved remover gets the placeholder name rather than an empty gap. Leaving and
  // unsubscribing are the user's own acts and give no notice, and the same empty string answers
  // for a conversation that was not removed or is not known.
  const QList<QPair<const char*, QString>> notices = {
      {"g_1", "You were removed from the group."},
      {"g_2", "Tessavo User removed you from the group"},
      {"g_3", "Max removed you from the group"},
      {"c_4", "Channel does not exist"},
      {"g_5", "The group was dissolved."},
      {"g_6", ""},
      {"c_7", ""},
      {"g_8", ""},
      {"g_missing", ""},
  };
  for (const auto& [conv, expected] : notices) {
    SCOPED_TRACE(conv);
    EXPECT_EQ(sync->removalNotice(QLatin1String(conv)), expected);
  }
  // The key lookup is wider than the notice: "left" has a key here, yet removalNotice gives
  // nothing for g_6 above. Only a dissolved channel departs from the conv.removal keys, and
  // reasons are compared with case, so "Removed" yields an empty key.
  const QList<std::tuple<const char*, const char*, const char*>> keys = {
      {"c_1", "dissolved", "channel.gone"},   {"g_1", "dissolved", "conv.removal.dissolved"},
      {"c_1", "removed", "conv.removal.removed"}, {"g_1", "left", "conv.removal.left"},
      {"c_1", "unsubscribed", "conv.removal.unsubscribed"}, {"g_1", "Removed", ""},
  };
  for (const auto& [conv, reason, key] : keys)
    EXPECT_EQ(removalNoticeKey(QLatin1String(conv), QLatin1String(reason)), QLatin1String(key)) << conv << reason;
}

// Pairs hold the conversation and then the user. g_2 asks for its remover 7, not for its last
// sender 5; g_3 is archived, g_4 ends with the user's own message and s_5 is one-to-one, so these
// three ask for nothing.
TEST_F(ConversationTextsTest, NamesToResolveAndConversationIds) {
  ApiResult reply;
  reply.data = R"({"conversations":[
    {"conv_id":"g_1","version":1,"last_message":{"sender_id":"5","send_time_ms":900,"text":{"text":"a"}}},
    {"conv_id":"g_2","version":2,"removed":true,"removed_reason":"removed","removed_by":"7","last_message":{"sender_id":"5","send_time_ms":800}},
    {"conv_id":"g_3","version":3,"archived":true,"last_message":{"sender_id":"8","send_time_ms":990,"text":{"text":"b"}}},
    {"conv_id":"g_4","version":4,"last_message":{"sender_id":"100","send_time_ms":700,"text":{"text":"c"}}},
    {"conv_id":"s_5","version":5,"last_message":{"sender_id":"5","send_time_ms":600,"text":{"text":"d"}}}]})";
  sync->onPageApplied(reply);
  // User 5 is listed although the fixture's resolver already knows Eve: the list follows from the
  // conversations, not from what the resolver can answer.
  const QList<QPair<QString, QString>> expected = {{"g_1", "5"}, {"g_2", "7"}};
  EXPECT_EQ(sync->namesToResolve(), expected);
  // Newest first by send time, 900, 800, 700 and 600, with the archived g_3 after them although
  // its 990 is the latest of all.
  EXPECT_EQ(sync->conversationIds(), (QStringList{"g_1", "g_2", "g_4", "s_5", "g_3"}));
}

TEST_F(ConversationTextsTest, RowTimeTexts) {
  // The override is not tied to the fixture, so it has to be reset at the end of the test. The
  // expectations in between are EXPECT and not ASSERT, so a failed one does not skip that reset.
  setUses24HourClockOverride(true);
  // Today and yesterday are both derived from this one reading of the server clock.
  const qint64 now = serverNowMs();
  const QDateTime today = QDateTime::fromMSecsSinceEpoch(now);
  const QDateTime earlyToday(today.date(), QTime(0, 5));
  EXPECT_EQ(sync->rowTimeText(0), QString());
  EXPECT_EQ(sync->rowTimeText(-5), QString());
  // Beyond what a time can mean: no text, never today's clock.
  EXPECT_EQ(sync->rowTimeText(QDateTime(QDate(9999, 12, 31), QTime(23, 59)).toMSecsSinceEpoch()), QString());
  EXPECT_EQ(sync->rowTimeText(std::numeric_limits<qint64>::max()), QString());
  EXPECT_EQ(sync->rowTimeText(earlyToday.toMSecsSinceEpoch()), QStringLiteral("00:05"));
  // The hour is set but must not show: a row from yesterday carries the word alone.
  const QDateTime yesterday(today.date().addDays(-1), QTime(13, 45));
  EXPECT_EQ(sync->rowTimeText(yesterday.toMSecsSinceEpoch()), QStringLiteral("Yesterday"));
  const QDateTime longAgo(QDate(2001, 2, 3), QTime(9, 30));
  // The exact date format is left open; what counts is that an old row shows its year and not its
  // clock time.
  const QString old = sync->rowTimeText(longAgo.toMSecsSinceEpoch());
  EXPECT_FALSE(old.isEmpty());
  EXPECT_FALSE(old.contains(QStringLiteral("09:30")));
  EXPECT_TRUE(old.contains(QStringLiteral("2001"))) << old.toStdString();
  setUses24HourClockOverride(std::nullopt);
}

}  // namespace
}  // namespace pellumo::desktop::testing
