/*
 * Checks how a group gets its automatic name and how it is created, from the bare request up to
 * the picker dialog flow. The AutoGroupName tests are plain string work; the fixtures send real
 * requests to a test peer. Replies in scripted are used up in order, after which the standing one
 * in answers serves. GroupCreationTest::create turns the asynchronous callback into a returned
 * Answer, and GroupChatCreationTest builds on it, replacing the dialog run with a lambda and
 * recording refreshes, opened conversations and toasts.
 */
#include "desktop/groups/group_creation.h"

#include "core/models/contact_book.h"
#include "desktop/groups/group_chat_creation.h"
#include "desktop/groups/member_picker_dialog.h"
#include "desktop/ui/i18n.h"
#include "tests/desktop/groups/groups_test_support.h"

namespace pellumo::desktop::testing {
namespace {

TEST(AutoGroupName, TakesTheFirstThreeNonBlankPartsCutTo64CodePoints) {
  const QString sep = QString(QChar(0x3001));
  // Blank parts take up none of the three places, so Cy still gets in and Dee, the fourth real
  // name, is left out.
  EXPECT_EQ(autoGroupName({"Ann", "", "   ", "Bob", "Cy", "Dee"}), "Ann" + sep + "Bob" + sep + "Cy");
  EXPECT_EQ(autoGroupName({"  Solo  "}), QStringLiteral("Solo"));
  EXPECT_EQ(autoGroupName({"", " \t "}), QString());
  EXPECT_EQ(autoGroupName({}), QString());
  const QString a(30, u'a');
  const QString b(30, u'b');
  // The separators count towards the limit: 30 + 1 + 30 + 1 = 62, which leaves room for two of the
  // thirty c's.
  EXPECT_EQ(autoGroupName({a, b, QString(30, u'c')}), a + sep + b + sep + QStringLiteral("cc"));
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  const QString cut = autoGroupName({emoji.repeated(40), emoji.repeated(40)});
  // toUcs4() counts code points. size() on the string itself would give 127, because each of the
  // 63 emoji takes two UTF-16 units and the separator one.
  EXPECT_EQ(cut.toUcs4().size(), 64);
  EXPECT_EQ(cut, emoji.repeated(40) + sep + emoji.repeated(23)) << "a cut never splits a surrogate pair";
}

TEST(AutoGroupName, PartsTakeNamesFromTheTable) {
  const QHash<QString, QString> names{{"1", "B"}, {"2", "C"}};
  // The own name comes first and the ids keep their order. The unknown id 3 leaves an empty part
  // in its place, which autoGroupName later skips.
  EXPECT_EQ(groupNameParts("A", {"1", "3", "2"}, &names), (QStringList{"A", "B", "", "C"}));
  EXPECT_EQ(groupNameParts("A", {"1", "2"}, nullptr), (QStringList{"A", "", ""}));
}

class GroupCreationTest : public PeerTest {
 protected:
  // The code starts at a value no test expects, so a callback that never ran cannot pass for
  // success (0).
  struct Answer {
    int code = 12345;
    QString convId;
    int calls = 0;
  };

  // Runs one creation to its end. With autoName set, name is the fallback for a refused first
  // attempt, not the name sent first. settle() comes before the return so that a second call of
  // done would still show up in calls.
  Answer create(bool autoName, const QString& name, const QStringList& ids) {
    Answer answer;
    auto done = [&answer](int code, const QString& convId) {
      answer.code = code;
      answer.convId = convId;
      ++answer.calls;
    };
    if (autoName) {
      createGroupAutoName(*api, name, ids, &context, done);
    } else {
      createGroup(*api, name, ids, &context, done);
    }
    EXPECT_TRUE(TestPeer::waitFor([&answer] { return answer.calls > 0; }));
    settle();
    return answer;
  }

  // Names of the creation requests in the order sent. An absent name key also reads as an empty
  // string, so "" stands for a blank name and for none at all.
  [[nodiscard]] QStringList names() const {
    QStringList out;
    for (const PeerRequest& r : to("/v1/groups")) out.append(jsonBody(r).value("name").toString());
    return out;
  }

  // Lives as long as the fixture, so answers are delivered unless a test passes a different
  // context.
  QObject context;
};

TEST_F(GroupCreationTest, CreateSendsTrimmedNameAndMembersInOrder) {
  answers["POST /v1/groups"] = ok(R"({"id":"55"})");
  const Answer answer = create(false, "  Team ", {"2", "1", "2"});
  EXPECT_EQ(answer.code, 0);
  // The reply carries no conv_id, so the conversation id is built from the id: 55 becomes g_55.
  EXPECT_EQ(answer.convId, QStringLiteral("g_55"));
  const QJsonObject body = jsonBody(to("/v1/groups").first());
  EXPECT_EQ(body.value("name").toString(), QStringLiteral("Team"));
  // The repeated 2 is sent as given: createGroup neither sorts nor removes duplicates.
  EXPECT_EQ(body.value("member_ids").toArray(), (QJsonArray{"2", "1", "2"}));
}

TEST_F(GroupCreationTest, CreateAnswers) {
  struct Case {
    PeerResponse response;
    int code;
    const char* convId;
  };
  // An id may be a number or a string, but a conv_id has to agree with it: id 7 with g_8 yields no
  // conversation. A lost connection is reported as -1.
  const Case cases[] = {
      {ok(R"({"id":7,"conv_id":"g_7"})"), 0, "g_7"},
      {ok(R"({"id":"7","conv_id":"g_8"})"), 0, ""},  // created, but the reply names no usable group
      {ok("null"), 0, ""},
      {failure(4005), 4005, ""},
      {dropped(), -1, ""},
  };
  for (const Case& c : cases) {
    answers["POST /v1/groups"] = c.response;
    const Answer answer = create(false, "x", {"1"});
    EXPECT_EQ(answer.code, c.code) << c.convId;
    EXPECT_EQ(answer.convId, QString::fromUtf8(c.convId));
    EXPECT_EQ(answer.calls, 1);
  }
}

TEST_F(GroupCreationTest, AutoNameRetriesOnceWithTheGivenNameOn1001) {
  scripted["POST /v1/groups"] = {failure(1001), ok(R"({"id":"9"})")};
  Answer answer = create(true, " Ann, Bob ", {"1", "2"});
  EXPECT_EQ(answer.code, 0);
  EXPECT_EQ(answer.convId, QStringLiteral("g_9"));
  EXPECT_EQ(names(), (QStringList{"", "Ann, Bob"}));

  // names() reads the whole request log, so it is emptied before each further part.
  peer.clearRequests();
  // Both scripted replies are used up by now, so this standing refusal meets the first attempt and
  // the retry alike.
  answers["POST /v1/groups"] = failure(1001);
  answer = create(true, "Name", {"1"});
  EXPECT_EQ(answer.code, 1001);
  EXPECT_EQ(answer.calls, 1);
  EXPECT_EQ(names(), (QStringList{"", "Name"})) << "no third attempt";

  peer.clearRequests();
  answer = create(true, "  ", {"1"});
  EXPECT_EQ(answer.code, 1001);
  EXPECT_EQ(names(), (QStringList{""})) << "a blank fallback name is not sent";

  peer.clearRequests();
  answers["POST /v1/groups"] = ok(R"({"id":"10"})");
  answer = create(true, "Name", {"1"});
  EXPECT_EQ(answer.convId, QStringLiteral("g_10"));
  EXPECT_EQ(names(), (QStringList{""}));
}

TEST_F(GroupCreationTest, GoneContextSilencesTheAnswer) {
  // The delay keeps both replies under way until after the context is destroyed.
  answers["POST /v1/groups"] = delayed(ok(R"({"id":"9"})"), 200);
  bool called = false;
  auto context2 = std::make_unique<QObject>();
  createGroup(*api, "x", {"1"}, context2.get(), [&called](int, const QString&) { called = true; });
  // A null context silences the callback just as a destroyed one does.
  createGroup(*api, "x", {"1"}, nullptr, [&called](int, const QString&) { called = true; });
  context2.reset();
  // The test waits for replies, not for the callback, because the callback is expected not to
  // come.
  const int before = finishedReplies;
  ASSERT_TRUE(waitReplies(before + 2));
  settle();
  EXPECT_FALSE(called);
}

// The "new group chat" flow with its picker answered by the test.
class GroupChatCreationTest : public GroupCreationTest {
 protected:
  // The base SetUp has to run first: flow takes the raw api pointer as it stands at that moment.
  void SetUp() override {
    GroupCreationTest::SetUp();
    ASSERT_TRUE(i18n.load(QStringLiteral("en"), QStringLiteral(":/i18n")));
    // The remark and nickname differ here so that tests can tell which of the two was used.
    addFriend("1", "Remark B", "Bee", "B", "bee", "b");
    addFriend("2", "", "Cee", "C", "cee", "c");
    addFriend("3", "", "Dee", "D", "dee", "d");
    flow.api = api.get();
    flow.i18n = &i18n;
    flow.context = &context;
    flow.ownName = QStringLiteral("Ann");
    flow.refreshLists = [this] { ++refreshes; };
    flow.openConversation = [this](const QString& convId) { opened.append(convId); };
    flow.showToast = [this](const QString& text) { toasts.append(text); };
  }

  void addFriend(const char* id, const char* remark, const char* nickname, const char* initial, const char* pinyin,
                 const char* abbr) {
    ContactEntry entry;
    entry.friendId = id;
    entry.remark = remark;
    entry.nickname = nickname;
    entry.initial = initial;
    entry.pinyin = pinyin;
    entry.pinyinAbbr = abbr;
    contacts.friends[id] = entry;
  }

  // Picks the ids in the dialog, then accepts (or rejects) it.
  void answerPicker(const QStringList& ids, bool accept) {
    // ids and accept are captured by value because the lambda runs after answerPicker has
    // returned.
    flow.runPicker = [this, ids, accept](MemberPickerDialog& picker) {
      pickerTitle = picker.windowTitle();
      // Read before the toggles, so it holds just the ids the flow itself picked. Toggling one of
      // those would unpick it.
      prePicked = picker.pickedIds();
      for (const QString& id : ids) picker.togglePick(id);
      return accept && picker.finishEnabled() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
  }

  void waitSettled() {
    TestPeer::waitFor([this] { return refreshes > 0 || !toasts.isEmpty(); }, 3000);
    settle();
  }

  I18n i18n;
  ContactBook contacts;
  // Declared after i18n, so it is destroyed before the object it points to.
  GroupChatCreation flow;
  QString pickerTitle;
  QStringList prePicked;
  int refreshes = 0;
  QStringList opened;
  QStringList toasts;
};

TEST_F(GroupChatCreationTest, CandidatesFollowContactOrderWithNicknamesForTheName) {
  const GroupChatCandidates candidates = groupChatCandidates(contacts);
  ASSERT_EQ(candidates.entries.size(), 3);
  // The remark is what the picker shows, while the nickname is kept apart for the group name.
  EXPECT_EQ(candidates.entries[0], (PickerEntry{"1", "Remark B", "bee", "b"}));
  EXPECT_EQ(candidates.nicknames.value("1"), QStringLiteral("Bee"));
}

TEST_F(GroupChatCreationTest, PickedFriendsBecomeAGroupNamedAfterTheirNicknames) {
  // The refusal of the first, nameless attempt brings the computed fallback name into a request
  // where it can be checked.
  scripted["POST /v1/groups"] = {failure(1001), ok(R"({"id":"77"})")};
  answerPicker({"3", "2"}, true);
  createGroupChat(flow, groupChatCandidates(contacts), QStringLiteral("1"));
  waitSettled();
  EXPECT_EQ(pickerTitle, QStringLiteral("Create Group"));
  EXPECT_EQ(prePicked, (QStringList{"1"}));
  const QString sep = QString(QChar(0x3001));
  EXPECT_EQ(names(), (QStringList{"", "Ann" + sep + "Bee" + sep + "Cee"}));
  // The picks were made in the order 1, 3, 2 but go out as 1, 2, 3. The name follows the same
  // order, so Dee is the fourth part and drops out.
  EXPECT_EQ(jsonBody(to("/v1/groups").last()).value("member_ids").toArray(), (QJsonArray{"1", "2", "3"}));
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(opened, (QStringList{"g_77"}));
  EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(GroupChatCreationTest, BlankNamesFallBackToTheDefaultName) {
  flow.ownName = QStringLiteral("  ");
  // The contacts must change before groupChatCandidates reads them below.
  contacts.friends["2"].nickname = " ";
  contacts.friends["3"].nickname = "";
  answers["POST /v1/groups"] = failure(1001);
  answerPicker({"2", "3"}, true);
  createGroupChat(flow, groupChatCandidates(contacts), QString());
  waitSettled();
  EXPECT_EQ(names(), (QStringList{"", "Group"}));
  EXPECT_EQ(toasts, (QStringList{i18n.errorText(1001)}));
  EXPECT_EQ(refreshes, 0);
}

TEST_F(GroupChatCreationTest, CancelOrTooFewPicksSendNothing) {
  answerPicker({"2", "3"}, false);
  createGroupChat(flow, groupChatCandidates(contacts), QString());
  // One pick with nobody picked beforehand is too few; the two picks in the other tests are
  // enough.
  answerPicker({"2"}, true);
  createGroupChat(flow, groupChatCandidates(contacts), QString());
  settle();
  EXPECT_TRUE(to("/v1/groups").isEmpty());
}

TEST_F(GroupChatCreationTest, FailuresShowAToastAndUnusableSuccessReloadsTheLists) {
  answerPicker({"2", "3"}, true);
  answers["POST /v1/groups"] = dropped();
  createGroupChat(flow, groupChatCandidates(contacts), QString());
  waitSettled();
  EXPECT_EQ(toasts, (QStringList{i18n.tr("common.network_error")}));

  // An id of 0 is a success without a usable conversation, so nothing can be opened.
  answers["POST /v1/groups"] = ok(R"({"id":"0"})");
  createGroupChat(flow, groupChatCandidates(contacts), QString());
  waitSettled();
  EXPECT_EQ(refreshes, 1) << "the group may exist: the lists show it, no retry";
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_EQ(toasts.size(), 1);
}

TEST_F(GroupChatCreationTest, AClosedMainWindowDropsTheAnswer) {
  auto window = std::make_unique<QWidget>();
  flow.window = window.get();
  answers["POST /v1/groups"] = delayed(ok(R"({"id":"5"})"), 200);
  answerPicker({"2", "3"}, true);
  createGroupChat(flow, groupChatCandidates(contacts), QString());
  // The shared context is still alive here, so it is the window's end alone that drops the answer.
  window.reset();
  const int before = finishedReplies;
  ASSERT_TRUE(waitReplies(before + 1));
  settle();
  EXPECT_EQ(refreshes, 0);
  EXPECT_TRUE(opened.isEmpty());
}

// The server made the group and the answer was lost: one group, and the user hears of the failure.
TEST_F(GroupCreationTest, AGroupWhoseAnswerWasLostIsMadeOnceAndReportedAsANetworkFailure) {
  answers.insert("POST /v1/groups", dropped());
  const Answer answer = create(false, QStringLiteral("Team"), {QStringLiteral("1"), QStringLiteral("2")});
  EXPECT_EQ(answer.code, -1);
  EXPECT_EQ(answer.calls, 1);
  // Counts what reached the peer, so a silent retry, which could make a second group, would fail
  // here.
  EXPECT_EQ(to("/v1/groups").size(), 1);
}

}  // namespace
}  // namespace pellumo::desktop::testing
