// System notices rendered with the built-in tables, as tables of cases.
#include <gtest/gtest.h>

#include "desktop/chat/notices/system_notice.h"
#include "desktop/ui/i18n.h"
#include "tests/support/qt_app.h"

namespace pellumo::desktop {
namespace {

// Loads one language from the built-in resources and returns it by value, so a caller may change
// its tables without touching another's.
I18n tables(const char* language) {
  test::qtApp();
  I18n i18n;
  i18n.load(QLatin1String(language), QStringLiteral(":/i18n"));
  return i18n;
}

// Loaded at the first call and kept until the program ends, so the reference can be held by every
// test. A test that needs to alter the tables must copy them first.
const I18n& english() {
  static const I18n t = tables("en");
  return t;
}

using Params = QHash<QString, QString>;

// Names as the callers' resolvers give them: the you-word for the signed-in user (7).
QString nameOf(const QString& id) {
  // An id outside this table, such as 44, gets the general user title. The "pat with a carried
  // name" case uses that: "Zed" can come only from from_name, so the carried name goes before the
  // resolver's.
  static const QHash<QString, QString> names{{"3", "Ann"}, {"5", "Bob"}, {"9", "Cy"}};
  // The you-word comes back in lower case. Cases that expect "You" at the start of a sentence
  // therefore check that the capital is supplied while rendering.
  if (id == QLatin1String("7")) return youWord(english());
  return names.value(id, english().tr(QStringLiteral("conv.title.user")));
}

// Each row runs with its own parameters, fallback text and signed-in id, and the expected text is
// compared whole, spaces included.
TEST(SystemNotice, RendersTheCases) {
  struct Case {
    const char* name;
    const char* key;
    Params params;
    const char* fallback;
    // An empty id means that nobody is known to be signed in, so no sentence is turned to "you":
    // the friend notice becomes "You are now friends", the same for both sides.
    const char* self;
    QString expected;
  };
  // Some rows pin down edge cases. In "5 , 7, ,9" the ids are trimmed, the blank one is skipped
  // and 7 is taken out for "you and", which leaves Bob and Cy. A duration of one space counts as
  // none, while the fallback " fb " keeps its spaces. An amount of "12.5" shows as 0, not as 12,
  // since only whole numbers are read.
  const QList<Case> cases = {
      {"unknown key", "x.y", {}, "plain text", "7", "plain text"},
      {"untranslated group key", "group.sys.nothing_here", {}, "plain", "7", "plain"},
      {"joined by me", "group.sys.joined", {{"user_id", "7"}}, "", "7", "You joined the group"},
      {"joined by another", "group.sys.joined", {{"user_id", "5"}}, "", "7", "Bob joined the group"},
      {"invited me and others", "group.sys.invited", {{"inviter_id", "3"}, {"user_ids", "5 , 7, ,9"}}, "", "7",
       "Ann invited you and Bob, Cy to the group"},
      {"invited me only", "group.sys.invited", {{"inviter_id", "3"}, {"user_ids", "7"}}, "", "7",
       "Ann invited you to the group"},
      {"I invited", "group.sys.invited", {{"inviter_id", "7"}, {"user_ids", "5,9"}}, "", "7",
       "You invited Bob, Cy to the group"},
      {"sentence opens with me", "group.sys.member_muted", {{"actor_id", "7"}, {"target_id", "5"}}, "", "7",
       "You muted Bob"},
      {"me inside the sentence", "group.sys.member_muted", {{"actor_id", "5"}, {"target_id", "7"}}, "", "7",
       "Bob muted you"},
      {"call ended without duration or fallback", "group.sys.call_ended", {{"duration", " "}}, "", "7",
       "Group call ended"},
      {"call ended without duration", "group.sys.call_ended", {}, " fb ", "7", " fb "},
      {"call ended with duration", "group.sys.call_ended", {{"duration", "05:00"}}, "", "7",
       "Group call ended, duration 05:00"},
      {"pin without user", "group.sys.pinned", {{"user_id", " "}}, "fallback", "7", "fallback"},
      {"missing id keeps its placeholder", "group.sys.joined", {}, "", "7", "{user} joined the group"},
      {"top-up", "notify.recharge_approved", {{"amount", "1234567"}}, "", "7", "Top-up of 1,234,567 DedoZezo completed"},
      {"top-up fraction", "notify.recharge_approved", {{"amount", "12.5"}}, "", "7", "Top-up of 0 DedoZezo completed"},
      {"friend: I accepted", "friend.sys.added", {{"requester_id", "5"}, {"accepter_id", "7"}}, "", "7",
       "You added Bob. Start chatting!"},
      {"friend: they accepted", "friend.sys.added", {{"requester_id", "7"}, {"accepter_id", "5"}}, "", "7",
       "Bob accepted your friend request. Start chatting!"},
      {"friend: no self", "friend.sys.added", {{"requester_id", "7"}, {"accepter_id", "5"}}, "", "",
       "You are now friends. Start chatting!"},
      {"pat myself", "chat.pat", {{"from_id", "7"}, {"to_id", "7"}, {"suffix", " !"}}, "", "7", "I patted myself!"},
      {"pat by me", "chat.pat", {{"from_id", "7"}, {"to_id", "5"}}, "", "7", "I patted \"Bob\""},
      {"pat self, no self id", "chat.pat", {{"from_id", "5"}, {"to_id", "5"}}, "", "",
       "\"Bob\" patted themselves"},
      {"pat with a carried name", "chat.pat", {{"from_id", "44"}, {"from_name", "Zed"}, {"to_id", "5"}}, "", "7",
       "\"Zed\" patted \"Bob\""},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, as all rows share one EXPECT_EQ.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(renderSystemNotice(english(), QLatin1String(c.key), c.params, QString::fromUtf8(c.fallback), nameOf,
                                 QLatin1String(c.self)),
              c.expected);
  }
}

// Only the end of the text is checked, so the wording of the notice before the reason may change
// without breaking this test.
TEST(SystemNotice, WalletReasonIsAppended) {
  const QString text = renderSystemNotice(english(), QStringLiteral("notify.withdraw_rejected"),
                                          {{"reason", "bad card"}}, QString(), nameOf, QStringLiteral("7"));
  EXPECT_TRUE(text.endsWith(QStringLiteral(" Reason: bad card"))) << text.toStdString();
}

// Names are listed the way the interface language lists them: the ideographic comma in Chinese and
// Japanese only.
TEST(SystemNotice, NamesAreJoinedTheWayTheInterfaceLanguageJoinsThem) {
  // User 7 stands between 5 and 9 and is signed in, so the "you and" variant must take that id out
  // before Bob and Cy become neighbours. The names stay the same in every language because nameOf
  // always uses the English tables; only the separator differs.
  const struct {
    const char* language;
    QString joined;
  } cases[] = {{"zh-CN", QStringLiteral("Bob、Cy")}, {"ja", QStringLiteral("Bob、Cy")}, {"de", QStringLiteral("Bob, Cy")},
               {"ar", QStringLiteral("Bob\u060C Cy")}};
  for (const auto& c : cases) {
    const QString text = renderSystemNotice(tables(c.language), QStringLiteral("group.sys.invited"),
                                            {{"inviter_id", "3"}, {"user_ids", "5,7,9"}}, QString(), nameOf,
                                            QStringLiteral("7"));
    EXPECT_TRUE(text.contains(c.joined)) << c.language << ": " << text.toStdString();
  }
}

TEST(SystemNotice, VariantFallsBackWhenUntranslated) {
  // A copy, because english() is shared by the other tests.
  I18n trimmed = english();
  // The key is taken out of all four tables, the language's and the base's with their pending
  // ones, so that no lookup can still find the variant.
  for (auto* table : {&trimmed.languageTable, &trimmed.baseTable, &trimmed.languagePending, &trimmed.basePending})
    table->remove(QStringLiteral("group.sys.invited_you_and"));
  const QString text = renderSystemNotice(trimmed, QStringLiteral("group.sys.invited"),
                                          {{"inviter_id", "3"}, {"user_ids", "5,7"}}, QString(), nameOf,
                                          QStringLiteral("7"));
  // The list is whole again here: 7 was not lost to the variant that was tried first, and it
  // appears as "you" in its original place after Bob.
  EXPECT_EQ(text, QStringLiteral("Ann invited Bob, you to the group"));
}

// noticeVariantKey picks the key and may also rewrite the parameters it is given, so params must
// be a variable that can be read again afterwards.
TEST(SystemNotice, VariantKeysAndUserIds) {
  Params params{{"user_ids", " 5 , 7 ,9"}};
  EXPECT_EQ(noticeVariantKey(QStringLiteral("group.sys.invited"), params, QStringLiteral("7")),
            QStringLiteral("group.sys.invited_you_and"));
  // For the "you and" variant the signed-in id leaves the list, as the sentence already says
  // "you". The rest is joined again without spaces: " 5 , 7 ,9" becomes "5,9".
  EXPECT_EQ(params.value(QStringLiteral("user_ids")), QStringLiteral("5,9"));
  Params qr{{"sharer_id", "7"}, {"user_id", "5"}};
  EXPECT_EQ(noticeVariantKey(QStringLiteral("group.sys.join_by_qrcode"), qr, QStringLiteral("7")),
            QStringLiteral("group.sys.join_by_qrcode_yours"));
  Params call{{"user_id", "7"}};
  EXPECT_EQ(noticeVariantKey(QStringLiteral("group.sys.call_started_video"), call, QStringLiteral("7")),
            QStringLiteral("group.sys.call_started_video_you"));
  // The parameters name user 7, but with an empty signed-in id the key comes back unchanged.
  EXPECT_EQ(noticeVariantKey(QStringLiteral("group.sys.joined"), call, QString()), QStringLiteral("group.sys.joined"));

  // The order of the result is fixed by the function: actor_id comes before user_ids and to_id,
  // although user_ids is written first here and a QHash keeps no order. Values are trimmed, and
  // the empty from_id and the gap in "1,,2" add nothing.
  EXPECT_EQ(noticeUserIds({{"user_ids", "1,,2"}, {"actor_id", " 3 "}, {"from_id", ""}, {"to_id", " 8"}}),
            (QStringList{"3", "1", "2", "8"}));
  EXPECT_EQ(youWord(english()), QStringLiteral("you"));
}

}  // namespace
}  // namespace pellumo::desktop
