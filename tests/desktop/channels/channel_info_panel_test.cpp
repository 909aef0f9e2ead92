// The channel information panel: what each role sees, the status line, pushes, subscriber paging
// and the user's actions, against the test peer.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>

#include "desktop/channels/channel_info_panel.h"
#include "desktop/channels/channel_manager.h"
#include "desktop/ui/info_text_dialog.h"
#include "desktop/ui/reading_direction.h"
#include "desktop/ui/toggle_switch.h"
#include "tests/desktop/channels/channels_test_support.h"
#include "tests/support/ink.h"

namespace pellumo::desktop {
namespace {

using pellumo::testing::PeerRequest;
using pellumo::testing::PeerResponse;

// Drives a channel information panel against a local test peer. A test sets the peer's answer for
// a route, acts on the panel or its service, waits until a signal or widget state shows the reply
// was handled, then checks the widgets and the requests the peer recorded. The fixture holds the
// peer, the panel and the scripted answer to confirmations. Its load() brings the panel to a known
// record and then empties the request log, so later checks count only what the tested action sent.
// Tests that expect silence let the event loop run for a while first.
QByteArray record(int role, const QByteArray& extra = "") {
  // The extra text goes in just before the closing brace, so a caller's addition must begin with
  // its own comma, as in ,"settings":{...}. With no extra, record(0) ends in "my_role":0} and
  // carries no picture, settings or discussion group.
  return R"({"id":"12","name":"News","username":"news","subscriber_count":12,"my_role":)" + QByteArray::number(role) +
         extra + "}";
}

// Tests isHidden() and not isVisible(), because most tests never show the panel. A child of a
// window that is not on screen is never visible in Qt, while isHidden() still tells whether the
// child itself was hidden.
bool shown(const QWidget* w) { return !w->isHidden(); }

class ChannelInfoPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, but TearDown still runs. The
    // panel is then still null, and deleting null does nothing.
    ASSERT_TRUE(fx.started);
    // The manager is given the conversation id c_12 and talks to /v1/channels/12. Signals
    // therefore carry the id with its prefix, while request paths and push channel ids carry the
    // bare 12.
    panel = new ChannelInfoPanel(new ChannelManager(*fx.api, QStringLiteral("c_12")), test::channelTexts());
    // Answers the panel's yes-or-no questions from `answer` and keeps their texts in order, so a
    // test can prove that a question was asked, or that none was. Deleting the channel is
    // different: it opens a QMessageBox, which its test finds by name and clicks.
    panel->setConfirmHook([this](const QString& text) {
      questions << text;
      return answer;
    });
  }
  // The panel goes here, before the fixture's own members are destroyed, because its manager works
  // through the api that belongs to fx.
  void TearDown() override { delete panel; }

  // Returns void because the ASSERT macros leave a function with a bare return. The spy is made
  // before the load so that the signal can't be missed, and the log is cleared only after
  // `changed`, so the GET itself is not counted by the test.
  void load(int role, const QByteArray& extra = "") {
    fx.peer.route("GET", "/v1/channels/12", PeerResponse::envelope(0, record(role, extra)));
    QSignalSpy changed(panel->service(), &ChannelManager::changed);
    panel->service()->load();
    ASSERT_TRUE(test::waitUntil([&] { return changed.size() == 1; }));
    fx.peer.clearRequests();
  }
  // Matches the method as well as the path, since GET, PATCH and DELETE all use /v1/channels/12.
  // The query string is held apart from the path and plays no part here.
  QList<PeerRequest> requestsTo(const QByteArray& method, const QByteArray& path) {
    QList<PeerRequest> out;
    for (const PeerRequest& r : fx.peer.requests()) {
      if (r.method == method && r.path == path) out << r;
    }
    return out;
  }
  // A hidden status button reads as an empty string whatever text it still holds, so comparing
  // with a message also proves that the message is on show.
  QString status() const { return shown(panel->statusButton()) ? panel->statusButton()->text() : QString(); }
  // A dynamic property that was never set gives an invalid QVariant, which reads as false, so a
  // status without the property counts as no error.
  bool statusIsError() const { return panel->statusButton()->property("error").toBool(); }

  test::PeerFixture fx;
  ChannelInfoPanel* panel = nullptr;
  QStringList questions;
  bool answer = true;
};

TEST_F(ChannelInfoPanelTest, EachRoleSeesWhatItMayDo) {
  // One panel goes through all four rows, so each row also checks that the widgets of the role
  // before it are put away. Role 2 may delete but not unsubscribe, role 1 the reverse, and -1 is a
  // visitor who can only report. Managers see the discussion row even though this record names no
  // group.
  const struct {
    int role;
    bool edit, manage, discussion, remove, unsubscribe, report, subscribers;
  } cases[] = {
      {2, true, true, true, true, false, false, true},
      {1, true, true, true, false, true, true, true},
      {0, false, false, false, false, true, true, true},
      {-1, false, false, false, false, false, true, false},
  };
  for (const auto& c : cases) {
    load(c.role);
    for (QWidget* w : panel->managerOnlyWidgets()) EXPECT_EQ(shown(w), c.edit) << c.role;
    EXPECT_EQ(shown(panel->manageSection()), c.manage) << c.role;
    EXPECT_EQ(shown(panel->discussionRow()), c.discussion) << c.role;
    EXPECT_EQ(shown(panel->deleteButton()), c.remove) << c.role;
    EXPECT_EQ(shown(panel->unsubscribeButton()), c.unsubscribe) << c.role;
    EXPECT_EQ(shown(panel->reportButton()), c.report) << c.role;
    EXPECT_EQ(shown(panel->subscriberButton()), c.subscribers) << c.role;
    // Hidden even for managers, because the record has no avatar_file_id and so there is no
    // picture to remove.
    EXPECT_FALSE(shown(panel->removeAvatarButton())) << c.role;
    EXPECT_EQ(panel->infoLabel()->text(), QStringLiteral("@news \u00B7 Public Channel \u00B7 12 subscribers"));
  }
}

TEST_F(ChannelInfoPanelTest, BeforeTheFirstLoadOnlyTheBasicsShow) {
  EXPECT_TRUE(panel->infoLabel()->text().isEmpty());
  EXPECT_FALSE(shown(panel->manageSection()));
  EXPECT_FALSE(shown(panel->discussionRow()));
  EXPECT_FALSE(shown(panel->reportButton()));
  EXPECT_FALSE(shown(panel->unsubscribeButton()));
  EXPECT_FALSE(shown(panel->deleteButton()));
  EXPECT_FALSE(shown(panel->subscriberButton()));
  EXPECT_EQ(panel->introLabel()->text(), QStringLiteral("Not set"));
  // With no username, count or role in the record, the info line drops those parts together with
  // their separators and leaves only the channel kind.
  fx.peer.route("GET", "/v1/channels/12", PeerResponse::envelope(0, R"({"id":"12","name":"N"})"));
  QSignalSpy changed(panel->service(), &ChannelManager::changed);
  panel->service()->load();
  ASSERT_TRUE(test::waitUntil([&] { return changed.size() == 1; }));
  EXPECT_EQ(panel->infoLabel()->text(), QStringLiteral("Public Channel"));
}

TEST_F(ChannelInfoPanelTest, DiscussionRowTextAndTooltip) {
  load(0);
  EXPECT_FALSE(shown(panel->discussionRow()));
  const QString longName = QStringLiteral("A & B discussion group with a very long name indeed <b>x</b>");
  // One name tries several escapes at once. The button text doubles the ampersand, because Qt
  // takes a single one as a shortcut mark, and is cut before "indeed". The accessible name keeps
  // the plain "A & B". The tooltip escapes the tags, since Qt would otherwise render them as rich
  // text.
  load(0, R"(,"discussion_group_id":5,"discussion_group_name":"A & B discussion group with a very long name indeed <b>x</b>")");
  EXPECT_TRUE(shown(panel->discussionRow()));
  EXPECT_EQ(panel->discussionKeyLabel()->text(), QStringLiteral("Discuss"));
  // The chevron after the name, as the page reads.
  EXPECT_TRUE(panel->discussionButton()->text().endsWith(QStringLiteral("  \u2066\u203A\u2069\u2069")));
  EXPECT_EQ(panel->discussionButton()->property("chevron").toString(), QStringLiteral("forward"));
  EXPECT_TRUE(panel->discussionButton()->text().contains(QStringLiteral("A && B")));
  EXPECT_TRUE(panel->discussionButton()->accessibleName().startsWith(QStringLiteral("A & B")));
  EXPECT_FALSE(panel->discussionButton()->text().contains(QStringLiteral("indeed")));
  EXPECT_TRUE(panel->discussionButton()->toolTip().contains(QStringLiteral("&lt;b&gt;")));
  // The same row with no group linked: a subscriber's row was hidden in that case, but the owner
  // keeps it, under a different key label, because the owner can choose a group there.
  load(2);
  EXPECT_EQ(panel->discussionKeyLabel()->text(), QStringLiteral("Discussion group"));
  // The expected text comes from the same helper the panel's module offers, as the button holds
  // direction marks around the name and chevron. The accessible name has neither marks nor
  // chevron.
  EXPECT_EQ(panel->discussionButton()->text(), textWithChevron(panel->discussionButton(), QStringLiteral("Not set"), Chevron::Forward));
  EXPECT_EQ(panel->discussionButton()->accessibleName(), QStringLiteral("Not set"));
}

TEST_F(ChannelInfoPanelTest, InviteSectionIsBuiltOnceForAManagerAndStays) {
  int built = 0;
  QString builtFor;
  // Stands in for the real invite section with a plain label and counts the calls. The label is
  // created under the parent it is handed, which must be the manage section, so hiding that
  // section hides the label with it.
  panel->setInviteSectionFactory([&](ApiClient&, const QString& channelId, const I18n&, QWidget* parent) {
    ++built;
    builtFor = channelId;
    return new QLabel(QStringLiteral("invite"), parent);
  });
  load(0);
  EXPECT_EQ(built, 0);
  load(1);
  EXPECT_EQ(built, 1);
  EXPECT_EQ(builtFor, QStringLiteral("12"));
  ASSERT_NE(panel->inviteSection(), nullptr);
  EXPECT_EQ(panel->inviteSection()->parentWidget(), panel->manageSection());
  // A second manager record must not build the section again, and a drop to subscriber only hides
  // the manage section around it. The built widget stays for the next time the role allows it.
  load(2);
  load(0);
  EXPECT_EQ(built, 1);
  EXPECT_NE(panel->inviteSection(), nullptr);
  EXPECT_FALSE(shown(panel->manageSection()));
}

TEST_F(ChannelInfoPanelTest, SwitchesDoNotEchoProgrammaticChanges) {
  QSignalSpy patch(panel, &ChannelInfoPanel::conversationPatchRequested);
  // The first flag is mute and the second is pin. Setting them from code must move the switches
  // without emitting a patch request, or every state received from outside would be sent back as
  // if the user had made it.
  panel->setConversationFlags(true, false);
  EXPECT_TRUE(panel->muteSwitch()->isChecked());
  EXPECT_TRUE(patch.isEmpty());
  // The same rule for a channel setting: the switch follows the loaded record, and no request goes
  // out for it.
  load(2, R"(,"settings":{"comments_enabled":true})");
  EXPECT_TRUE(panel->settingSwitch(QStringLiteral("comments_enabled"))->isChecked());
  EXPECT_TRUE(fx.peer.requests().isEmpty());
  // Pin was set to false above, so a real click turns it on and emits exactly one patch with the
  // conversation id, the field name and the new value true.
  panel->pinSwitch()->click();
  ASSERT_EQ(patch.size(), 1);
  EXPECT_EQ(patch.at(0).at(0).toString(), QStringLiteral("c_12"));
  EXPECT_EQ(patch.at(0).at(1).toString(), QStringLiteral("pinned"));
  EXPECT_TRUE(patch.at(0).at(2).toBool());
}

TEST_F(ChannelInfoPanelTest, LoadFailureOffersRetryAndGoneLeaves) {
  fx.peer.route("GET", "/v1/channels/12", PeerResponse::envelope(5000));
  QSignalSpy failed(panel->service(), &ChannelManager::loadFailed);
  panel->service()->load();
  ASSERT_TRUE(test::waitUntil([&] { return failed.size() == 1; }));
  EXPECT_TRUE(status().endsWith(QStringLiteral(" \u00B7 Failed to load group info, click to retry")));
  EXPECT_TRUE(statusIsError());
  fx.peer.route("GET", "/v1/channels/12", PeerResponse::envelope(0, record(0)));
  QSignalSpy changed(panel->service(), &ChannelManager::changed);
  // The click hides the error at once, before the reply, which is why the next check does not
  // wait. The load it starts then ends in `changed`.
  panel->statusButton()->click();
  EXPECT_FALSE(shown(panel->statusButton()));
  ASSERT_TRUE(test::waitUntil([&] { return changed.size() == 1; }));

  QSignalSpy left(panel, &ChannelInfoPanel::leftChannel);
  // Code 4001 means the channel is gone, so the panel announces that it was left instead of
  // offering a retry. The message stays on the same button, but a click on it must no longer send
  // anything.
  fx.peer.route("GET", "/v1/channels/12", PeerResponse::envelope(4001));
  panel->service()->load();
  ASSERT_TRUE(test::waitUntil([&] { return left.size() == 1; }));
  EXPECT_EQ(status(), QStringLiteral("Channel does not exist"));
  fx.peer.clearRequests();
  panel->statusButton()->click();
  test::settle();
  EXPECT_TRUE(fx.peer.requests().isEmpty());
}

TEST_F(ChannelInfoPanelTest, PushesReloadOnlyForThisChannel) {
  load(0);
  const struct {
    const char* type;
    const char* payload;
    bool reloads;
  } cases[] = {
      {"conv_changed", R"({"conv_id":"c_12","reason":"member_list_visibility"})", true},
      {"conv_changed", R"({"conv_id":"c_12","reason":"name"})", false},
      {"conv_changed", R"({"conv_id":"c_13","reason":"member_list_visibility"})", false},
      {"channel_role_changed", R"({"channel_id":"12"})", true},
      {"channel_role_changed", R"({"channel_id":12})", true},
      {"channel_role_changed", R"({"channel_id":"13"})", false},
      {"group_info_changed", R"({"channel_id":"12"})", false},
  };
  for (const auto& c : cases) {
    fx.peer.clearRequests();
    panel->onPush(QString::fromLatin1(c.type), c.payload);
    // A request that must not come can't be waited for, so each case gives the event loop the same
    // fixed time and then counts the GETs: one if the push reloads, none if not.
    test::settle(100);
    EXPECT_EQ(requestsTo("GET", "/v1/channels/12").size(), c.reloads ? 1 : 0) << c.type << c.payload;
  }
}

TEST_F(ChannelInfoPanelTest, EscapeAndCloseAskToClose) {
  QSignalSpy close(panel, &ChannelInfoPanel::closeRequested);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // sendEvent delivers the key straight to the panel and returns when it is handled, so neither
  // focus nor a shown window is needed.
  QApplication::sendEvent(panel, &escape);
  EXPECT_EQ(close.size(), 1);
  panel->findChild<QPushButton*>(QStringLiteral("groupInfoClose"))->click();
  EXPECT_EQ(close.size(), 2);
}

// Subscriber list.

PeerResponse page(const QByteArray& users, const QByteArray& next = "") {
  // Takes the entries as comma-separated objects without the array brackets. An empty `next`
  // leaves next_after out altogether, which the panel takes as the last page and hides its button
  // for more.
  QByteArray data = "{\"subscribers\":[" + users + "]";
  if (!next.isEmpty()) data += ",\"next_after\":\"" + next + "\"";
  return PeerResponse::envelope(0, data + "}");
}

TEST_F(ChannelInfoPanelTest, EmptyFirstPageShowsTheEmptyRow) {
  load(0);
  fx.peer.route("GET", "/v1/channels/12/subscribers", page(""));
  panel->subscriberButton()->click();
  // Disabled within the click itself, before the reply, so that a second click can't ask for the
  // same page again.
  EXPECT_FALSE(panel->subscriberButton()->isEnabled());
  ASSERT_TRUE(test::waitUntil([&] { return shown(panel->subscriberList()); }));
  ASSERT_EQ(panel->subscriberList()->count(), 1);
  EXPECT_EQ(panel->subscriberList()->item(0)->text(), QStringLiteral("No visible members"));
  EXPECT_FALSE(shown(panel->subscriberButton()));
  EXPECT_TRUE(shown(panel->subscriberKeyLabel()));
}

TEST_F(ChannelInfoPanelTest, PagesFollowNextAfterAndSkipBadEntries) {
  load(1);
  // Of these seven entries only 101 and 102 become rows. The others lack an id, have a role
  // outside 0 to 2, have no role, have an id with path characters, or give the id as a number. A
  // bad entry is skipped without failing the page.
  fx.peer.route("GET", "/v1/channels/12/subscribers",
                page(R"({"user_id":"101","role":2},{"user_id":"102","role":0},{"role":0},{"user_id":"103","role":3},
                       {"user_id":"104"},{"user_id":"../x","role":0},{"user_id":105,"role":1})",
                     "n/2&x"));
  panel->subscriberButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return shown(panel->subscriberList()); }));
  ASSERT_EQ(panel->subscriberList()->count(), 2);
  EXPECT_EQ(panel->subscriberList()->item(0)->text(), QStringLiteral("101 \u00B7 Creator"));
  EXPECT_EQ(panel->subscriberList()->item(1)->text(), QStringLiteral("102 \u00B7 Subscriber"));
  EXPECT_EQ(panel->subscriberList()->item(0)->data(Qt::UserRole).toString(), QStringLiteral("101"));
  EXPECT_EQ(panel->subscriberButton()->text(), QStringLiteral("Show more members"));
  EXPECT_TRUE(shown(panel->subscriberButton()));
  EXPECT_EQ(panel->subscriberCursor(), QStringLiteral("n/2&x"));

  fx.peer.clearRequests();
  fx.peer.route("GET", "/v1/channels/12/subscribers", page(R"({"user_id":"106","role":1})"));
  panel->subscriberButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return panel->subscriberList()->count() == 3; }));
  // The cursor is kept exactly as the server sent it and encoded only for the query: n/2&x becomes
  // n%2F2%26x. Sent raw, the ampersand would start a second parameter and cut the cursor short.
  EXPECT_EQ(fx.peer.requests().at(0).query, QByteArray("after=n%2F2%26x"));
  EXPECT_EQ(panel->subscriberList()->item(2)->text(), QStringLiteral("106 \u00B7 Admin"));
  EXPECT_FALSE(shown(panel->subscriberButton()));
}

// A page without end makes rows for its first 200 entries only; the next page goes on from the
// server's cursor.
TEST_F(ChannelInfoPanelTest, APageOfAnyLengthMakesItsFirstRowsOnly) {
  load(1);
  QByteArray users;
  // Ids count up from 30000000, so row i must hold 30000000 + i. Finding 30000199 in row 199
  // proves that the rows kept are the first 200, in the server's order.
  for (int i = 0; i < 50000; ++i)
    users += (i ? "," : "") + QByteArray(R"({"user_id":")") + QByteArray::number(30000000 + i) + R"(","role":0})";
  fx.peer.route("GET", "/v1/channels/12/subscribers", page(users, "more"));
  panel->subscriberButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return shown(panel->subscriberList()); }));
  EXPECT_EQ(panel->subscriberList()->count(), 200);
  EXPECT_EQ(panel->subscriberList()->item(199)->data(Qt::UserRole).toString(), QStringLiteral("30000199"));
  EXPECT_EQ(panel->subscriberCursor(), QStringLiteral("more"));
  EXPECT_TRUE(shown(panel->subscriberButton()));
}

// Many pages loaded: the rows in view get their pictures, the others as they scroll into view.
TEST_F(ChannelInfoPanelTest, RowsOutOfViewAreDrawnAsTheyComeIntoView) {
  load(1);
  QByteArray users;
  for (int i = 0; i < 200; ++i)
    users += (i ? "," : "") + QByteArray(R"({"user_id":")") + QByteArray::number(30000000 + i) + R"(","role":0})";
  fx.peer.route("GET", "/v1/channels/12/subscribers", page(users, "more"));
  panel->subscriberButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return panel->subscriberList()->count() == 200; }));
  QListWidget* list = panel->subscriberList();
  // Showing the panel gives the list a real viewport, without which no row is in view. Texts are
  // set for all 200 rows from the start; only the pictures wait.
  panel->show();
  test::settle(10);
  EXPECT_FALSE(list->item(0)->icon().isNull());
  EXPECT_TRUE(list->item(199)->icon().isNull()) << "a row out of view was drawn";
  EXPECT_EQ(list->item(199)->text(), QStringLiteral("30000199 \u00B7 Subscriber"));
  list->scrollToBottom();
  test::settle(10);
  // Takes the row in the middle of the viewport after the scroll, so the test depends on no fixed
  // row height or window size. Row 100 lies between the two views, and its missing picture shows
  // that jumping past rows does not draw them.
  const int bottom = list->indexAt(QPoint(1, list->viewport()->height() / 2)).row();
  EXPECT_GT(bottom, 150);
  EXPECT_FALSE(list->item(bottom)->icon().isNull());
  EXPECT_FALSE(list->item(199)->icon().isNull());
  EXPECT_TRUE(list->item(100)->icon().isNull());
}

TEST_F(ChannelInfoPanelTest, ListHeightGrowsToSixRows) {
  load(1);
  QByteArray users;
  for (int i = 0; i < 4; ++i) users += (i ? "," : "") + QByteArray(R"({"user_id":"2)") + QByteArray::number(i) + R"(","role":0})";
  fx.peer.route("GET", "/v1/channels/12/subscribers", page(users, "more"));
  int lastHeight = 0;
  // The peer serves the same four users each round, and they are added as new rows each time, so
  // the list holds 4, 8 and 12 rows. The height follows for 4 rows and then stops at 6, where the
  // list scrolls instead of growing.
  for (int round = 1; round <= 3; ++round) {
    panel->subscriberButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return panel->subscriberList()->count() == 4 * round; }));
    const int rowHeight = std::max(panel->subscriberList()->sizeHintForRow(0), panel->subscriberList()->fontMetrics().height());
    EXPECT_EQ(panel->subscriberList()->height(), std::min(4 * round, 6) * rowHeight) << round;
    lastHeight = panel->subscriberList()->height();
    test::settle(10);
  }
  EXPECT_GT(lastHeight, 0);
}

TEST_F(ChannelInfoPanelTest, GroupCodesResetTheListOtherCodesKeepIt) {
  const struct {
    int code;
    bool reset;
  } cases[] = {{4001, true}, {4002, true}, {4003, true}, {4004, true}, {4005, false}, {1003, false}};
  for (const auto& c : cases) {
    // Set before the two loads because a list that was open earlier asks for its first page as
    // soon as the role allows it. The cursor "next" keeps the button on show, so a second click
    // can run into the error code.
    fx.peer.route("GET", "/v1/channels/12/subscribers", page(R"({"user_id":"1","role":0})", "next"));
    load(-1);
    load(0);  // access granted afresh; after the first round the list reopens by itself
    panel->subscriberButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return panel->subscriberList()->count() == 1; }));
    fx.peer.route("GET", "/v1/channels/12/subscribers", PeerResponse::envelope(c.code));
    panel->subscriberButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return shown(panel->statusButton()); })) << c.code;
    EXPECT_EQ(status(), test::channelTexts().errorText(c.code)) << c.code;
    // Codes 4001 to 4004 turn the list off and hide both rows and button. With 4005 and 1003 the
    // loaded rows stay and the button remains for another try. In either case the button must not
    // stay disabled from the failed request.
    EXPECT_EQ(panel->subscriberListEnabled(), !c.reset) << c.code;
    EXPECT_EQ(shown(panel->subscriberList()), !c.reset) << c.code;
    EXPECT_EQ(shown(panel->subscriberButton()), !c.reset) << c.code;
    EXPECT_EQ(panel->subscriberButton()->isEnabled(), true) << c.code;
    // Hidden by hand so that the next round's wait sees the new message and is not met by this
    // one.
    panel->statusButton()->hide();
  }
}

TEST_F(ChannelInfoPanelTest, SuccessWithoutArrayIs1003AndAPageClearsItsOwnStatus) {
  load(0);
  // The reply reports success but has no "subscribers" array, so the panel treats it as a failure
  // with code 1003 and not as an empty page. The good page that follows must clear this message by
  // itself.
  fx.peer.route("GET", "/v1/channels/12/subscribers", PeerResponse::envelope(0, R"({"users":[]})"));
  panel->subscriberButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return shown(panel->statusButton()); }));
  EXPECT_EQ(status(), test::channelTexts().errorText(1003));
  fx.peer.route("GET", "/v1/channels/12/subscribers", page(R"({"user_id":"1","role":0})"));
  panel->subscriberButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return !shown(panel->statusButton()); }));
}

TEST_F(ChannelInfoPanelTest, APageArrivingAfterARolePushIsIgnored) {
  int served = 0;
  fx.peer.setHandler([&](const PeerRequest& r) {
    if (r.path == "/v1/channels/12") return PeerResponse::envelope(0, record(0));
    ++served;
    // The first page request gets user 111 after a second and the next one gets 222 at once, so
    // the stale page arrives after the fresh one.
    PeerResponse p = page(served == 1 ? R"({"user_id":"111","role":0})" : R"({"user_id":"222","role":0})");
    if (served == 1) p.delayMs = 1000;
    return p;
  });
  QSignalSpy changed(panel->service(), &ChannelManager::changed);
  panel->service()->load();
  ASSERT_TRUE(test::waitUntil([&] { return changed.size() == 1; }));
  panel->subscriberButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return served == 1; }));
  // The role push resets the list; the reload's record re-opens it from its first page.
  panel->onPush(QStringLiteral("channel_role_changed"), R"({"channel_id":12})");
  EXPECT_FALSE(panel->subscriberListEnabled());
  ASSERT_TRUE(test::waitUntil([&] { return panel->subscriberList()->count() == 1; }));
  // Waits past the first page's 1000 ms delay, so that the late reply has arrived by the time of
  // the checks. The list must still hold only 222, and `served` at 2 shows that the late page
  // caused no further request.
  test::settle(1300);
  ASSERT_EQ(panel->subscriberList()->count(), 1);
  EXPECT_EQ(panel->subscriberList()->item(0)->data(Qt::UserRole).toString(), QStringLiteral("222"));
  EXPECT_EQ(served, 2);
}

TEST_F(ChannelInfoPanelTest, HiddenListFollowsSettingAndRole) {
  load(0, R"(,"settings":{"hide_member_list":true})");
  EXPECT_FALSE(shown(panel->subscriberButton()));
  // The setting hides the list from subscribers only; a manager still sees it. Losing the manager
  // role below must hide a list that is already open, rows included.
  load(1, R"(,"settings":{"hide_member_list":true})");
  EXPECT_TRUE(shown(panel->subscriberButton()));
  fx.peer.route("GET", "/v1/channels/12/subscribers", page(R"({"user_id":"1","role":0})", "next"));
  panel->subscriberButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return panel->subscriberList()->count() == 1; }));
  load(0, R"(,"settings":{"hide_member_list":true})");
  EXPECT_FALSE(shown(panel->subscriberButton()));
  EXPECT_FALSE(shown(panel->subscriberList()));
  // Opened before: allowed again means the first page comes at once, without a click.
  load(2);
  ASSERT_TRUE(test::waitUntil([&] { return panel->subscriberList()->count() == 1; }));
  EXPECT_TRUE(shown(panel->subscriberList()));
  EXPECT_EQ(panel->subscriberList()->item(0)->data(Qt::UserRole).toString(), QStringLiteral("1"));
}

// Actions.

TEST_F(ChannelInfoPanelTest, NameDialogRefusesEmptyAndSkipsUnchanged) {
  load(2);
  panel->editInfo(QStringLiteral("name"));
  auto* dialog = panel->findChild<InfoTextDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->textValue(), QStringLiteral("News"));
  // Names are trimmed before they are checked, so three spaces count as empty. A refusal keeps the
  // dialog open and shows the reason both in the dialog's label and in the panel's status. Then 65
  // characters is one over the limit of 64.
  dialog->setTextValue(QStringLiteral("   "));
  dialog->accept();
  EXPECT_EQ(status(), QStringLiteral("Channel name cannot be empty"));
  EXPECT_EQ(dialog->labelText(), QStringLiteral("Channel name cannot be empty"));
  EXPECT_TRUE(dialog->isVisible());
  dialog->setTextValue(QString(65, u'n'));
  dialog->accept();
  EXPECT_EQ(status(), QStringLiteral("Channel name max 64 characters"));
  // Trims to the current name, so the dialog closes as if saved but no request is sent.
  dialog->setTextValue(QStringLiteral("  News "));
  dialog->accept();
  EXPECT_FALSE(dialog->isVisible());
  test::settle();
  EXPECT_TRUE(fx.peer.requests().isEmpty());
}

TEST_F(ChannelInfoPanelTest, NameSaveFailureReopensTheDialogWithTheError) {
  load(2);
  fx.peer.route("PATCH", "/v1/channels/12", PeerResponse::envelope(4003));
  panel->editInfo(QStringLiteral("name"));
  // Held in a QPointer because the dialog may be deleted after a successful save. The last wait
  // therefore accepts either a null pointer or a hidden dialog.
  QPointer<InfoTextDialog> dialog = panel->findChild<InfoTextDialog*>();
  ASSERT_TRUE(dialog);
  dialog->setTextValue(QStringLiteral(" Fresh "));
  dialog->accept();
  EXPECT_FALSE(dialog->isEnabled());
  dialog->accept();  // ignored while the save is on its way
  ASSERT_TRUE(test::waitUntil([&] { return dialog->isEnabled(); }));
  EXPECT_EQ(requestsTo("PATCH", "/v1/channels/12").size(), 1);
  EXPECT_EQ(requestsTo("PATCH", "/v1/channels/12").at(0).body, QByteArray(R"({"name":"Fresh"})"));
  EXPECT_EQ(dialog->labelText(), test::channelTexts().errorText(4003));

  fx.peer.route("PATCH", "/v1/channels/12", PeerResponse::envelope(0, record(2)));
  // Accepts again without typing, since a failed save leaves the entered text in place and enables
  // the dialog again.
  dialog->accept();
  ASSERT_TRUE(test::waitUntil([&] { return !dialog || !dialog->isVisible(); }));
  EXPECT_EQ(status(), QStringLiteral("Saved"));
  EXPECT_FALSE(statusIsError());
}

TEST_F(ChannelInfoPanelTest, PhotoRemovalAndFailedUpload) {
  load(2, R"(,"avatar_file_id":"f9")");
  EXPECT_TRUE(shown(panel->removeAvatarButton()));
  QSignalSpy saved(panel, &ChannelInfoPanel::avatarSaved);
  // An empty file id here means that the upload failed, so only a message appears. It must not
  // reach the server, where an empty avatar_file_id is the order to remove the picture, as the
  // button sends below.
  panel->setChannelAvatar(QString());
  EXPECT_EQ(status(), QStringLiteral("Image upload failed. Please try again"));
  test::settle();
  EXPECT_TRUE(fx.peer.requests().isEmpty());
  fx.peer.route("PATCH", "/v1/channels/12", PeerResponse::envelope(0, record(2)));
  panel->removeAvatarButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return saved.size() == 1; }));
  EXPECT_EQ(saved.at(0).at(0).toString(), QStringLiteral("c_12"));
  EXPECT_EQ(requestsTo("PATCH", "/v1/channels/12").at(0).body, QByteArray(R"({"avatar_file_id":""})"));
  EXPECT_EQ(status(), QStringLiteral("Saved"));
  EXPECT_FALSE(shown(panel->removeAvatarButton()));
}

TEST_F(ChannelInfoPanelTest, FailedSettingPutsTheSwitchBack) {
  load(2);
  fx.peer.route("PUT", "/v1/channels/12/settings", PeerResponse::envelope(4003));
  ToggleSwitch* toggle = panel->settingSwitch(QStringLiteral("reactions_enabled"));
  // The record has no settings, so the switch starts off. The click turns it on at once, before
  // the server answers, and the refusal turns it back off. The request body holds only the setting
  // that changed.
  toggle->click();
  EXPECT_TRUE(toggle->isChecked());
  ASSERT_TRUE(test::waitUntil([&] { return !toggle->isChecked(); }));
  EXPECT_EQ(status(), test::channelTexts().errorText(4003));
  EXPECT_EQ(requestsTo("PUT", "/v1/channels/12/settings").at(0).body, QByteArray(R"({"reactions_enabled":true})"));
}

TEST_F(ChannelInfoPanelTest, DeleteAsksFirstAndCancelSendsNothing) {
  load(2);
  fx.peer.route("DELETE", "/v1/channels/12", PeerResponse::envelope(0));
  QSignalSpy left(panel, &ChannelInfoPanel::leftChannel);
  panel->deleteButton()->click();
  EXPECT_FALSE(panel->deleteButton()->isEnabled());
  auto* box = panel->findChild<QMessageBox*>(QStringLiteral("channelDeleteBox"));
  ASSERT_NE(box, nullptr);
  // Buttons are picked by role and not by text, so the test does not depend on wording or button
  // order.
  for (QAbstractButton* b : box->buttons()) {
    if (box->buttonRole(b) == QMessageBox::RejectRole) b->click();
  }
  ASSERT_TRUE(test::waitUntil([&] { return panel->deleteButton()->isEnabled(); }));
  test::settle();
  EXPECT_TRUE(fx.peer.requests().isEmpty());

  panel->deleteButton()->click();
  box = nullptr;
  // The cancelled box may still be a child of the panel under the same name, so the one on screen
  // has to be picked out.
  for (auto* b : panel->findChildren<QMessageBox*>(QStringLiteral("channelDeleteBox"))) {
    if (b->isVisible()) box = b;
  }
  ASSERT_NE(box, nullptr);
  for (QAbstractButton* b : box->buttons()) {
    if (box->buttonRole(b) == QMessageBox::DestructiveRole) b->click();
  }
  ASSERT_TRUE(test::waitUntil([&] { return left.size() == 1; }));
  EXPECT_EQ(left.at(0).at(0).toString(), QStringLiteral("c_12"));
  // After a successful delete the button stays disabled, unlike after a cancel, since there is no
  // longer a channel to delete.
  EXPECT_FALSE(panel->deleteButton()->isEnabled());
}

TEST_F(ChannelInfoPanelTest, UnsubscribeNeedsYes) {
  load(0);
  fx.peer.route("DELETE", "/v1/channels/12/subscribe", PeerResponse::envelope(0));
  QSignalSpy left(panel, &ChannelInfoPanel::leftChannel);
  // The first click is answered no and must send nothing, though the DELETE route would succeed.
  // Only the second, answered yes, leaves the channel.
  answer = false;
  panel->unsubscribeButton()->click();
  ASSERT_EQ(questions.size(), 1);
  EXPECT_EQ(questions.at(0), QStringLiteral("Unsubscribe from this channel? You will no longer receive new content."));
  test::settle();
  EXPECT_TRUE(fx.peer.requests().isEmpty());
  answer = true;
  panel->unsubscribeButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return left.size() == 1; }));
}

TEST_F(ChannelInfoPanelTest, SubscriberDiscussionAnswers) {
  load(0, R"(,"discussion_group_id":5,"discussion_group_name":"Talk")");
  QSignalSpy open(panel, &ChannelInfoPanel::openConversationRequested);
  const struct {
    QByteArray reply;
    const char* status;
    bool error;
  } cases[] = {
      {PeerResponse::envelope(0, R"({"status":"pending"})").body, "Request sent, waiting for approval", false},
      {PeerResponse::envelope(0, R"({"status":"unknown","group_id":5})").body, nullptr, true},
      {PeerResponse::envelope(4003).body, nullptr, true},
  };
  for (const auto& c : cases) {
    fx.peer.route("POST", "/v1/channels/12/discussion/join", PeerResponse::json(c.reply));
    panel->statusButton()->hide();
    panel->discussionButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return shown(panel->statusButton()); }));
    if (c.status) {
      EXPECT_EQ(status(), QString::fromUtf8(c.status));
    }
    EXPECT_EQ(statusIsError(), c.error);
  }
  EXPECT_TRUE(open.isEmpty());
  // The reply names no group, so the conversation g_5 to open comes from discussion_group_id 5 in
  // the loaded record.
  fx.peer.route("POST", "/v1/channels/12/discussion/join", PeerResponse::envelope(0, R"({"status":"joined"})"));
  panel->discussionButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return open.size() == 1; }));
  EXPECT_EQ(open.at(0).at(0).toString(), QStringLiteral("g_5"));
}

QMenu* openMenu(ChannelInfoPanel* panel) {
  QMenu* found = nullptr;
  test::waitUntil([&] {
    // Looks for the visible menu because one closed earlier may still be a child of the panel. If
    // none opens before the wait runs out, the result is null, which callers must check.
    for (QMenu* m : panel->findChildren<QMenu*>(QStringLiteral("channelDiscussionMenu"))) {
      if (m->isVisible()) found = m;
    }
    return found != nullptr;
  });
  return found;
}

QStringList actionTexts(QMenu* menu) {
  QStringList out;
  // Writes a separator as "-" and marks disabled entries with " (off)", so one list comparison
  // covers order, grouping and state.
  for (QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isEnabled() ? "" : " (off)"));
  return out;
}

TEST_F(ChannelInfoPanelTest, OwnerMenuListsOwnedGroupsAndChoosing) {
  load(2, R"(,"discussion_group_id":5,"discussion_group_name":"Talk")");
  fx.peer.route("GET", "/v1/groups/mine", PeerResponse::envelope(0, R"({"groups":[]})"));
  panel->discussionButton()->click();
  QMenu* menu = openMenu(panel);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(actionTexts(menu), QStringList({"Discuss", "-", "Set as discussion group (groups you own) (off)",
                                            "You don't own any groups yet (off)", "-", "Remove discussion group"}));
  menu->close();

  // Two owned groups make seven entries: Discuss, a separator, the heading, Talk, R&D, a separator
  // and the removal. Talk at index 3 is ticked because its id 5 is the linked group, and choosing
  // it again sends nothing.
  fx.peer.route("GET", "/v1/groups/mine", PeerResponse::envelope(0, R"({"groups":[
      {"id":5,"name":"Talk","my_role":2},{"id":6,"name":"R&D","my_role":2}]})"));
  panel->discussionButton()->click();
  menu = openMenu(panel);
  ASSERT_NE(menu, nullptr);
  const QList<QAction*> actions = menu->actions();
  ASSERT_EQ(actions.size(), 7);
  EXPECT_TRUE(actions.at(3)->isChecked());
  EXPECT_EQ(actions.at(4)->text(), QStringLiteral("R&&D"));
  actions.at(3)->trigger();  // the current group: nothing
  test::settle();
  EXPECT_TRUE(requestsTo("PUT", "/v1/channels/12/settings").isEmpty());
  fx.peer.route("PUT", "/v1/channels/12/settings", PeerResponse::envelope(0, record(2, R"(,"discussion_group_id":6)")));
  actions.at(4)->trigger();
  ASSERT_TRUE(test::waitUntil([&] { return status() == QStringLiteral("Set as discussion group"); }));
  EXPECT_EQ(requestsTo("PUT", "/v1/channels/12/settings").at(0).body, QByteArray(R"({"discussion_group_id":"6"})"));
  EXPECT_TRUE(questions.isEmpty());

  // An empty id means removal, which asks first, while choosing a group above asked nothing. After
  // a no, the PUT count stays at the one sent for that choice.
  answer = false;
  panel->chooseDiscussion(QString());
  EXPECT_EQ(questions.size(), 1);
  test::settle();
  EXPECT_EQ(requestsTo("PUT", "/v1/channels/12/settings").size(), 1);
  answer = true;
  fx.peer.route("PUT", "/v1/channels/12/settings", PeerResponse::envelope(0, record(2)));
  panel->chooseDiscussion(QString());
  ASSERT_TRUE(test::waitUntil([&] { return status() == QStringLiteral("Discussion group removed"); }));
}

// In a right-to-left panel a Latin channel name stands under its key at the right, still reading
// left to right, not at the far left away from it.
TEST_F(ChannelInfoPanelTest, ALatinNameStartsAtTheLeadingEdgeOfARightToLeftPanel) {
  // The application runs right to left only while the panel is built, and is set back at once so
  // that other tests are not affected. The panel has to keep the direction it was built with.
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  ChannelInfoPanel rtl(new ChannelManager(*fx.api, QStringLiteral("c_12")), test::channelTexts());
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  fx.peer.route("GET", "/v1/channels/12", PeerResponse::envelope(0, R"({"id":"12","name":"News Channel","username":"news","my_role":0})"));
  QSignalSpy changed(rtl.service(), &ChannelManager::changed);
  rtl.service()->load();
  ASSERT_TRUE(test::waitUntil([&] { return changed.size() == 1; }));
  rtl.show();
  QCoreApplication::processEvents();
  QLabel* name = rtl.nameLabel();
  ASSERT_EQ(name->text(), QStringLiteral("News Channel"));
  // Measures where the label's pixels are really drawn, as the alignment flag alone would not show
  // it. The text must end within 6 pixels of the right edge and begin beyond the first third, so a
  // name drawn from the left edge fails.
  const auto [first, last] = test::inkSpan(*name);
  ASSERT_GE(first, 0);
  EXPECT_GE(last, name->width() - 6) << "ink " << first << ".." << last << " of " << name->width();
  EXPECT_GT(first, name->width() / 3);
}

}  // namespace
}  // namespace pellumo::desktop
