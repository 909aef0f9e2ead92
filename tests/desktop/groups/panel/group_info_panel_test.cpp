/*
 * Tests the group info panel against a scripted server: what each role sees, the member grid and
 * its menu, joining and leaving, edits, settings and failed loads. A test sets the answers, opens
 * the panel, acts on it through its methods or widgets, waits until a visible effect shows that
 * the reply has arrived, and then compares the requests sent and the texts shown. Questions put to
 * the user are recorded by the fixture and answered with its answerYes flag. Answers have to be
 * set before the action that asks for them, and settings that reach beyond one test, such as the
 * layout direction and the clock estimate, are put back.
 */
#include "desktop/groups/panel/group_info_panel.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalSpy>
#include <QToolButton>

#include <functional>

#include "desktop/channels/invite/section/channel_invite_section.h"
#include "desktop/ui/info_text_dialog.h"
#include "desktop/groups/member_picker_dialog.h"
#include "desktop/groups/panel/group_info_rows.h"
#include "desktop/groups/panel/group_member_rules.h"
#include "desktop/host/server_time.h"
#include "desktop/ui/plain_text_labels.h"
#include "desktop/ui/toggle_switch.h"
#include "tests/desktop/groups/panel/panel_test_support.h"
#include "tests/support/gallery_theme.h"
#include "tests/support/ink.h"

namespace pellumo::desktop::testing {
namespace {

// Gives the cell as a QPoint with the row in x and the column in y. A widget that is not in the
// layout has index -1, for which Qt leaves the values untouched, so the result is (-1, -1).
QPoint gridPosition(QGridLayout* layout, QWidget* widget) {
  int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
  layout->getItemPosition(layout->indexOf(widget), &row, &column, &rowSpan, &columnSpan);
  return {row, column};
}

QToolButton* addCell(GroupInfoPanel* panel) {
  for (auto* button : panel->findChildren<QToolButton*>(QStringLiteral("groupAddButton"))) {
    // Hidden buttons are passed over, so one that an earlier drawing of the grid left behind is
    // not mistaken for the current one.
    if (!button->isHidden()) return button;
  }
  return nullptr;
}

// What lies past the right or left edge of the panel's scrolled viewport, which has no horizontal
// scroll bar: a visible widget outside it, a layout asking for more than its widget has, or a button
// narrower than its text.
QStringList clippedInPanel(GroupInfoPanel* panel) {
  QStringList clipped;
  auto* scroll = panel->findChild<QScrollArea*>(QStringLiteral("groupInfoScroll"));
  // A missing scroll area is returned as an entry of its own. An empty list would read as
  // "everything fits".
  if (scroll == nullptr || scroll->widget() == nullptr) return {QStringLiteral("no scroll area")};
  QWidget* viewport = scroll->viewport();
  const auto describe = [](const QWidget* w) {
    QString text = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) text += QStringLiteral(" \"") + button->text() + u'"';
    if (auto* label = qobject_cast<const QLabel*>(w)) text += QStringLiteral(" \"") + label->text().left(30) + u'"';
    return text;
  };
  QList<QWidget*> widgets = scroll->widget()->findChildren<QWidget*>();
  // findChildren() does not include the widget it is called on, so the scrolled content is added
  // by hand.
  widgets.prepend(scroll->widget());
  for (QWidget* w : widgets) {
    // Asks whether the widget would be seen if the panel were, which leaves out the controls
    // hidden from the role at hand.
    if (!w->isVisibleTo(panel)) continue;
    const QPoint at = w->mapTo(viewport, QPoint(0, 0));
    // Only horizontal positions matter here, as the panel scrolls vertically. A widget at 280 that
    // is 40 wide ends at 320 and is reported in a viewport of 300.
    if (at.x() < 0 || at.x() + w->width() > viewport->width()) {
      clipped << describe(w) + QStringLiteral(" spans %1..%2 of %3").arg(at.x()).arg(at.x() + w->width()).arg(viewport->width());
    }
    // Catches content squeezed inside a widget that itself fits: the widget may end at the edge
    // while its layout needs more room than it was given.
    if (w->layout() != nullptr && w->layout()->minimumSize().width() > w->width()) {
      clipped << describe(w) + QStringLiteral(" needs %1 of %2").arg(w->layout()->minimumSize().width()).arg(w->width());
    }
    // A button's text (and icon) wider than the button: "Bearbeiten" reading "Be".
    if (auto* button = qobject_cast<QPushButton*>(w); button && !button->text().isEmpty()) {
      const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
      // An icon adds its own width and a gap of 4 pixels. A text of 70 with a 16 pixel icon needs
      // 90, so a button 80 wide is reported.
      const int needed = button->fontMetrics().horizontalAdvance(button->text()) + icon;
      if (needed > button->width()) clipped << describe(w) + QStringLiteral(" is %1 for %2").arg(button->width()).arg(needed);
    }
  }
  return clipped;
}

// The panel at the default window's height and the smallest window's, as owner and as member, in
// English, German and Arabic: all of it within the panel's width, so every switch can be reached.
TEST_F(PanelTest, EverythingFitsThePanelsWidthInEveryRoleAndLanguage) {
  struct Case {
    const char* language;
    int role;
  };
  for (const Case c : {Case{"de", GroupRoleOwner}, Case{"de", GroupRoleMember}, Case{"en", GroupRoleOwner},
                       Case{"ar", GroupRoleOwner}, Case{"ar", GroupRoleMember}}) {
    // Drawn as the program draws it: the style sheet sets the fonts and the padding that take room.
    test::ThemeScope theme(false);
    const bool rtl = QString::fromLatin1(c.language) == QLatin1String("ar");
    // The direction is set before the panel is built and put back after the loop. The checks
    // inside use EXPECT, so a clipped widget does not end the test before that.
    QGuiApplication::setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    QList<MemberSpec> members = people(6, c.role);
    // The long name, and the long reason in the join request below, are there to push the rows
    // past the panel's edge if something does not wrap or shorten.
    members[1].nickname = QStringLiteral("Maximiliane Schwarzenberger-Lindqvist");
    script(c.role, members, QJsonObject{{"join_need_approval", true}, {"show_read_members", true}});
    answers["GET /v1/groups/12/join-requests"] =
        ok(R"({"requests":[{"id":"r1","user_id":"8","inviter_id":"2","reason":"Ich bin die neue Kollegin aus dem Produktdesign-Team","status":0}]})");
    answers["GET /v1/groups/12/invite-links"] =
        ok(R"({"links":[{"token":"abcdefghijklmn27","share_url":"https://example.test/g/abcdefghijklmn27","max_uses":50,"used_count":3}]})");
    GroupInfoPanel* p = open(texts(QString::fromLatin1(c.language)));
    p->show();
    for (const int height : {640, 444}) {
      p->resize(p->width(), height);
      settle();
      const QStringList clipped = clippedInPanel(p);
      EXPECT_TRUE(clipped.isEmpty()) << c.language << " role " << c.role << " height " << height << ":\n"
                                     << clipped.join(QLatin1Char('\n')).toStdString();
    }
    // Each case gets a panel of its own, destroyed while the theme it was drawn with is still in
    // force.
    panel.reset();
  }
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

// ---- What each role sees -------------------------------------------------------------------------

TEST_F(PanelTest, EachRoleSeesItsControls) {
  struct Case {
    int role;
    bool adminControls;
    const char* leaveKey;
  } cases[] = {{0, false, "group.leave"}, {1, true, "group.leave"}, {2, true, "group.dissolve"}};
  for (const Case& c : cases) {
    script(c.role, people(3, c.role));
    GroupInfoPanel* p = open();
    SCOPED_TRACE(c.role);
    for (QWidget* button : p->adminButtons()) EXPECT_EQ(!button->isHidden(), c.adminControls);
    EXPECT_EQ(p->adminButtons().size(), 4);
    EXPECT_EQ(!p->manageSection()->isHidden(), c.adminControls);
    EXPECT_EQ(!p->joinRequestsBox()->isHidden(), c.adminControls);
    // It is the whole row that is hidden, label included, so the check looks at the switch's
    // parent and not at the switch.
    EXPECT_EQ(p->noticeScrollSwitch()->parentWidget()->isHidden(), !c.adminControls);
    // For a plain member the invite section is not built at all, unlike the controls above, which
    // exist for each role and are merely hidden.
    EXPECT_EQ(p->inviteSection() != nullptr, c.adminControls);
    EXPECT_EQ(p->leaveButton()->text(), texts().tr(QString::fromLatin1(c.leaveKey)));
    EXPECT_TRUE(p->leaveButton()->isEnabled());
    EXPECT_EQ(p->titleText(), texts().tr(QStringLiteral("group.info_title"), {{"count", "3"}}));
    EXPECT_NE(addCell(p), nullptr);  // every role may invite
    panel.reset();
  }
}

// Before its information came the group is not known to be unnamed: the name the rest of the
// window shows stands, and without one nothing is claimed.
TEST_F(PanelTest, BeforeLoadingShowsTheEmptyGroup) {
  // The manager is never told to load, so the panel shows what it has before any answer: a title
  // without a count, no management and a leave button that cannot be used.
  auto* manager = new GroupManager(*api, QStringLiteral("g_12"), QStringLiteral("1"), nullptr);
  GroupInfoPanel p(manager, texts(), nullptr);
  EXPECT_EQ(p.titleText(), texts().tr(QStringLiteral("group.info_title_plain")));
  EXPECT_EQ(p.nameLabel()->text(), QString());
  p.setKnownName([] { return QStringLiteral("Team"); });
  EXPECT_EQ(p.nameLabel()->text(), QStringLiteral("Team"));
  EXPECT_FALSE(p.leaveButton()->isEnabled());
  EXPECT_TRUE(p.manageSection()->isHidden());
  // With no members known, the add cell takes the first place in the grid.
  EXPECT_EQ(gridPosition(p.memberGridLayout(), addCell(&p)), QPoint(0, 0));
}

// Once loaded, the group's own name stands over the one known before, and an empty one reads as
// unnamed.
TEST_F(PanelTest, OnceLoadedTheGroupsOwnNameStands) {
  const struct {
    const char* loaded;
    QString shown;
  } cases[] = {{"Team", QStringLiteral("Team")}, {"", texts().tr(QStringLiteral("group.name_unnamed"))}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.loaded);
    script(0, people(2), {}, QString::fromLatin1(c.loaded));
    GroupInfoPanel* p = open();
    // The known name is set after loading and still changes nothing, not even when the loaded name
    // is empty. The fallback ends once the group's information is there.
    p->setKnownName([] { return QStringLiteral("Name before"); });
    EXPECT_EQ(p->nameLabel()->text(), c.shown);
    panel.reset();
  }
}

TEST_F(PanelTest, RoleDropHidesManagementButKeepsTheInviteSection) {
  script(1, people(2, 1));
  GroupInfoPanel* p = open();
  ChannelInviteSection* section = p->inviteSection();
  ASSERT_NE(section, nullptr);
  // The role changes on the server, and the panel learns of it only through the next load.
  script(0, people(2, 0));
  p->manager()->load();
  ASSERT_TRUE(TestPeer::waitFor([p] { return p->manager()->info().myRole == 0; }));
  settle();
  EXPECT_TRUE(p->manageSection()->isHidden());
  // The same object is still there after the role was lost. A section once built is kept, whereas
  // a panel opened as a plain member never gets one.
  EXPECT_EQ(p->inviteSection(), section);
}

// ---- Member grid -------------------------------------------------------------------------------

TEST_F(PanelTest, MemberGridPlacesTheAddCellAfterTheMembers) {
  struct Case {
    int members;
    QPoint addAt;
  } cases[] = {{0, {0, 0}}, {4, {1, 0}}, {9, {2, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    script(0, people(c.members));
    GroupInfoPanel* p = open();
    const QList<QToolButton*> cells = memberCells(p);
    ASSERT_EQ(cells.size(), c.members);
    // The grid has four columns, so member i stands at row i / 4 and column i % 4. Nine members
    // end at (2, 0) and the add cell follows at (2, 1); four fill the first row and push it to (1,
    // 0).
    for (int i = 0; i < cells.size(); ++i) EXPECT_EQ(gridPosition(p->memberGridLayout(), cells[i]), QPoint(i / 4, i % 4));
    EXPECT_EQ(gridPosition(p->memberGridLayout(), addCell(p)), c.addAt);
    panel.reset();
  }
}

TEST_F(PanelTest, MemberCellsShowRoleOrMuteAndTheFullNameAsPlainTooltip) {
  const qint64 later = serverNowMs() + 3600000;
  // The members cover the cases of the second line: an owner, an admin who is also muted, a muted
  // plain member and one with neither role nor name.
  script(2, {{"1", 2, "Me"}, {"2", 1, "Admin", later}, {"3", 0, "A&<b>", later}, {"4", 0, ""}});
  GroupInfoPanel* p = open();
  const QList<QToolButton*> cells = memberCells(p);
  ASSERT_EQ(cells.size(), 4);
  EXPECT_TRUE(cells[0]->text().endsWith(u'\n' + texts().tr(QStringLiteral("group.role.owner"))));
  EXPECT_TRUE(cells[1]->text().endsWith(u'\n' + texts().tr(QStringLiteral("group.role.admin"))));
  // A cell has room for one remark, and the role goes before the mute.
  EXPECT_FALSE(cells[1]->text().contains(texts().tr(QStringLiteral("group.muted"))));
  EXPECT_TRUE(cells[2]->text().endsWith(u'\n' + texts().tr(QStringLiteral("group.muted"))));
  // Qt may read a tooltip as rich text, so the name has to be escaped or "<b>" would vanish into
  // markup. In the button text the ampersand is doubled instead, as a single one would mark a
  // shortcut key.
  EXPECT_EQ(cells[2]->toolTip(), plainToRichText(QStringLiteral("A&<b>")));
  EXPECT_TRUE(cells[2]->text().contains(QStringLiteral("&&")));
  EXPECT_FALSE(cells[3]->text().contains(u'\n'));
  EXPECT_EQ(cells[3]->toolTip(), plainToRichText(texts().tr(QStringLiteral("contacts.unnamed"))));
  EXPECT_FALSE(cells[3]->icon().isNull());  // the letter tile
}

TEST_F(PanelTest, RedrawNeverDeletesACellWhileItsClickRuns) {
  script(2, people(3, 2));
  GroupInfoPanel* p = open();
  QToolButton* cell = memberCells(p).at(1);
  // Turns null when the cell is destroyed, which lets the test tell a cell that is hidden from one
  // that is gone.
  QPointer<QToolButton> guard(cell);
  bool menuRan = false;
  p->setMenuRunner([&](QMenu&, const QPoint&) -> QAction* {
    menuRan = true;
    // A title change while the menu is open redraws the grid with other names.
    p->setNameResolver([](const QString& id) { return QStringLiteral("Renamed ") + id; });
    // The redraw has just replaced the grid while the cell's own click is still being handled.
    // Deleting the cell at this point would leave Qt returning into a destroyed object.
    EXPECT_TRUE(guard);
    return nullptr;
  });
  cell->click();
  ASSERT_TRUE(TestPeer::waitFor([&] { return menuRan; }));
  EXPECT_TRUE(guard.isNull() || guard->isHidden());
  // The old cell is only marked for deletion, and that happens when deferred deletes are
  // processed. After this it must be gone, so replaced cells do not pile up.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
}

// ---- Member actions ----------------------------------------------------------------------------

TEST(GroupMemberRules, MenusFollowTheRoles) {
  // A fixed time makes the edge of a mute testable. Muted until now + 1 offers "unmute", while
  // muted until exactly now counts as over and offers the three durations again.
  const qint64 now = 1'000'000;
  struct Case {
    int myRole;
    int target;
    qint64 muteUntil;
    bool self;
    QStringList actions;
  } cases[] = {
      {0, 0, 0, false, {}},
      {0, 2, 0, false, {}},
      {1, 0, 0, false, {"mute_1h", "mute_1d", "mute_7d", "remove"}},
      {1, 0, now + 1, false, {"unmute", "remove"}},
      {1, 0, now, false, {"mute_1h", "mute_1d", "mute_7d", "remove"}},
      {1, 1, 0, false, {}},
      {1, 2, 0, false, {}},
      {2, 0, 0, false, {"set_admin", "mute_1h", "mute_1d", "mute_7d", "remove", "transfer"}},
      {2, 0, now + 1, false, {"set_admin", "unmute", "remove", "transfer"}},
      {2, 1, 0, false, {"unset_admin", "mute_1h", "mute_1d", "mute_7d", "remove", "transfer"}},
      {2, 1, now + 5, false, {"unset_admin", "unmute", "remove", "transfer"}},
      {2, 2, 0, true, {}},
      {1, 1, 0, true, {}},
  };
  // Admins act on plain members only, the owner on admins as well, and nobody on themselves. Both
  // the entries and their order are compared, as the menu is built in this order.
  for (const Case& c : cases) {
    GroupMember member;
    member.userId = QStringLiteral("7");
    member.role = c.target;
    member.muteUntilMs = c.muteUntil;
    EXPECT_EQ(memberActions(c.myRole, member, c.self, now), c.actions)
        << c.myRole << " on " << c.target << " muted until " << c.muteUntil;
  }
}

TEST(GroupMemberRules, AddFriendAndAvatarVideoTexts) {
  EXPECT_TRUE(groupAllowsAddFriend(0, false, false));
  // The second argument stops role 0 but not role 1, while the third stops even role 2.
  EXPECT_FALSE(groupAllowsAddFriend(0, true, false));
  EXPECT_TRUE(groupAllowsAddFriend(1, true, false));
  EXPECT_FALSE(groupAllowsAddFriend(2, false, true));
  EXPECT_EQ(avatarVideoErrorKey(-1), "avatar_video.network_failed");
  EXPECT_EQ(avatarVideoErrorKey(6003), "avatar_video.expired");
  // A code without a text of its own gives an empty key, so the caller has to choose another
  // message.
  EXPECT_EQ(avatarVideoErrorKey(4003), QString());
}

TEST_F(PanelTest, MenuEntriesFollowRoleAndForbidAddFriend) {
  struct Case {
    int myRole;
    bool forbid;
    QString target;
    QStringList entries;
  } cases[] = {
      {0, false, "2", {"send_message"}},
      {0, true, "2", {}},
      {0, false, "1", {}},
      {2, true, "2", {"send_message", "set_admin", "mute_1h", "mute_1d", "mute_7d", "remove", "transfer"}},
      {2, false, "1", {}},
  };
  for (const Case& c : cases) {
    // Packs both inputs into one number for the failure message: 21 is the owner in a group that
    // forbids adding friends.
    SCOPED_TRACE(c.myRole * 10 + int(c.forbid));
    script(c.myRole, people(3, c.myRole), QJsonObject{{"forbid_add_friend", c.forbid}});
    GroupInfoPanel* p = open();
    // Forbidding friends takes "send_message" from a plain member's menu but not from the owner's.
    // One's own entry has no menu in either case.
    EXPECT_EQ(p->memberMenuEntries(c.target), c.entries);
    panel.reset();
  }
}

TEST_F(PanelTest, MenuEscapesAmpersandsAndRunsTheChosenAction) {
  script(2, people(3, 2));
  GroupInfoPanel* p = open();
  // Hides the texts() helper for the rest of this test.
  QStringList texts;
  // Stands in for the user: it notes each entry and returns the one to run, where a real menu
  // would block until a click.
  p->setMenuRunner([&](QMenu& menu, const QPoint&) -> QAction* {
    QAction* chosen = nullptr;
    for (QAction* action : menu.actions()) {
      if (action->isSeparator()) continue;
      texts << action->text();
      if (action->data().toString() == QLatin1String("send_message")) chosen = action;
    }
    return chosen;
  });
  QSignalSpy messages(p, &GroupInfoPanel::messageRequested);
  p->showMemberMenu(QStringLiteral("2"), memberCells(p).at(1));
  EXPECT_EQ(texts.size(), 7);
  // The pattern finds an ampersand that has no second one beside it. Such a single one would be
  // swallowed as a shortcut mark instead of being shown.
  for (const QString& text : texts) EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("(^|[^&])&([^&]|$)"))));
  ASSERT_EQ(messages.size(), 1);
  EXPECT_EQ(messages.at(0).at(0).toString(), "2");
}

TEST_F(PanelTest, ActionsAskFirstAndSendNothingWhenDeclined) {
  script(2, people(3, 2));
  GroupInfoPanel* p = open();
  const QString name = p->memberDisplayName(QStringLiteral("2"));
  struct Case {
    QString action;
    QString question;
    // The request that would go out if the user agreed. It documents the case and is not compared,
    // since nothing may be sent here.
    QByteArray request;
  } cases[] = {
      {"set_admin", texts().tr("group.set_admin") + u'\n' + name, "PATCH /v1/groups/12/members/2"},
      {"mute_1h", texts().tr("group.mute_1h") + u'\n' + name, "PATCH /v1/groups/12/members/2"},
      {"unmute", texts().tr("group.unmute") + u'\n' + name, "PATCH /v1/groups/12/members/2"},
      {"remove", texts().tr("group.remove_confirm", {{"name", name}}), "DELETE /v1/groups/12/members/2"},
      {"transfer", texts().tr("group.transfer_confirm", {{"name", name}}), "PUT /v1/groups/12/owner"},
  };
  answerYes = false;
  for (const Case& c : cases) {
    questions.clear();
    p->runMemberAction(QStringLiteral("2"), c.action);
    EXPECT_EQ(questions, QStringList{c.question}) << c.action.toStdString();
  }
  // Gives a request sent by mistake the time to arrive. Checking at once could pass before it did.
  settle();
  for (const QString& line : sent()) EXPECT_FALSE(line.startsWith("PATCH") || line.startsWith("DELETE") || line.startsWith("PUT")) << line.toStdString();
}

TEST_F(PanelTest, ConfirmedActionsSendTheirRequestAndReport) {
  script(2, people(3, 2));
  GroupInfoPanel* p = open();
  QSignalSpy removed(p, &GroupInfoPanel::memberRemoved);
  p->runMemberAction(QStringLiteral("2"), QStringLiteral("set_admin"));
  ASSERT_TRUE(TestPeer::waitFor([this] { return !to("/v1/groups/12/members/2").isEmpty(); }));
  // The body carries the role alone, so other properties of the member are not written along with
  // it.
  EXPECT_EQ(jsonBody(to("/v1/groups/12/members/2").first()), (QJsonObject{{"role", 1}}));
  ASSERT_TRUE(TestPeer::waitFor([p] { return !p->statusText().isEmpty(); }));
  EXPECT_EQ(p->statusText(), texts().tr(QStringLiteral("group.saved")));

  p->runMemberAction(QStringLiteral("3"), QStringLiteral("remove"));
  ASSERT_TRUE(TestPeer::waitFor([&] { return removed.size() == 1; }));
  // The signal names the conversation and the user, which is what a listener outside the panel
  // needs to act on it.
  EXPECT_EQ(removed.at(0), (QList<QVariant>{"g_12", "3"}));
}

TEST_F(PanelTest, OwnerTextOnlyAnswersTheLeaveStep) {
  script(2, people(3, 2));
  GroupInfoPanel* p = open();
  // The same code 1001 is used for two requests. For the nickname it gives the general error text,
  // and only for leaving or dissolving does it read as "the owner cannot leave".
  answers["PATCH /v1/groups/12/members/1"] = failure(1001);
  p->saveNickname(QStringLiteral("Boss"));
  ASSERT_TRUE(TestPeer::waitFor([p] { return !p->statusText().isEmpty(); }));
  EXPECT_EQ(p->statusText(), texts().errorText(1001));

  answers["POST /v1/groups/12/dissolve"] = failure(1001);
  p->leaveOrDissolve();
  // The status line still holds the earlier error, so waiting for any text would end at once. The
  // wait is for a text that differs from it.
  ASSERT_TRUE(TestPeer::waitFor([p] { return p->statusText() != texts().errorText(1001); }));
  EXPECT_EQ(p->statusText(), texts().tr(QStringLiteral("group.owner_cannot_leave")));
}

TEST_F(PanelTest, LeavingReportsOnceAndIgnoresTheGroupBeingGone) {
  script(0, people(3, 0));
  GroupInfoPanel* p = open();
  QSignalSpy left(p, &GroupInfoPanel::leftGroup);
  p->leaveOrDissolve();
  ASSERT_TRUE(TestPeer::waitFor([&] { return left.size() == 1; }));
  // Once the user has left, the server no longer knows the group. That answer must lead neither to
  // a second leftGroup signal nor to an error message.
  answers["GET /v1/groups/12"] = failure(4001);
  p->manager()->load();
  settle();
  settle();
  EXPECT_EQ(left.size(), 1);
  EXPECT_TRUE(p->statusText().isEmpty());
}

TEST_F(PanelTest, AddingMembersWithDeclinedPickerSendsNothing) {
  script(1, people(2, 1));
  GroupInfoPanel* p = open();
  p->setFriendsProvider([] { return QList<PickerEntry>{{"5", "Eve", "", ""}}; });
  p->setPickerRunner([](MemberPickerDialog&) { return int(QDialog::Rejected); });
  p->addMembers();
  settle();
  EXPECT_TRUE(sent().filter("POST").isEmpty());

  // Nobody was added and one person awaits approval, so the status has to say "pending" and not
  // report success.
  answers["POST /v1/groups/12/members"] = ok(R"({"added":0,"pending":1})");
  p->setPickerRunner([](MemberPickerDialog& picker) {
    // The pick is made on the real dialog before it is accepted, so the ids sent come from the
    // picker and not from the test.
    picker.setPicked(QStringLiteral("5"), true);
    return int(QDialog::Accepted);
  });
  p->addMembers();
  ASSERT_TRUE(TestPeer::waitFor([p] { return !p->statusText().isEmpty(); }));
  QList<PeerRequest> posts;
  // The member list is read from the same path, so the requests are sorted out by method before
  // they are counted.
  for (const PeerRequest& request : to("/v1/groups/12/members")) {
    if (request.method == "POST") posts << request;
  }
  ASSERT_EQ(posts.size(), 1);
  EXPECT_EQ(jsonBody(posts.first()), (QJsonObject{{"user_ids", QJsonArray{"5"}}}));
  EXPECT_EQ(p->statusText(), texts().tr(QStringLiteral("group.pending")));
}

TEST_F(PanelTest, JoinRequestsListForManagersWithPlainTexts) {
  // The first applicant has the inviter "0", which stands for no inviter, and a reason of blanks.
  // The second was invited by user 2 and has a reason that looks like markup.
  answers["GET /v1/groups/12/join-requests"] =
      ok(R"({"requests":[{"id":"r1","user_id":"8","inviter_id":"0","reason":"  ","status":0},)"
         R"({"id":"r2","user_id":"9","inviter_id":"2","reason":"<b>hi</b>","status":0}]})");
  script(1, people(3, 1));
  GroupInfoPanel* p = open();
  ASSERT_TRUE(TestPeer::waitFor([p] { return p->manager()->joinRequests().size() == 2; }));
  p->setNameResolver([](const QString& id) { return QStringLiteral("User ") + id; });
  QStringList shown;
  for (QLabel* label : p->joinRequestsBox()->findChildren<QLabel*>()) {
    // Takes only labels set to plain text. A label that would interpret "<b>hi</b>" is left out,
    // and the check for that text then fails.
    if (!label->isHidden() && label->textFormat() == Qt::PlainText) shown << label->text();
  }
  EXPECT_TRUE(shown.contains(texts().tr("group.join_requests_count", {{"count", "2"}})));
  EXPECT_TRUE(shown.contains(texts().tr("group.join_self", {{"name", "User 8"}})));
  EXPECT_TRUE(shown.contains(texts().tr("group.join_invited", {{"inviter", "User 2"}, {"name", "User 9"}})));
  EXPECT_TRUE(shown.contains("<b>hi</b>"));

  // Code 1006 on accepting a request reads as "already handled" in the status line instead of the
  // general error text.
  answers["POST /v1/groups/12/join-requests/r2/accept"] = failure(1006);
  p->handleJoinRequest(QStringLiteral("r2"), true);
  ASSERT_TRUE(TestPeer::waitFor([p] { return !p->statusText().isEmpty(); }));
  EXPECT_EQ(p->statusText(), texts().tr(QStringLiteral("group.join_handled")));
}

// The "Failed to load, click to retry" line shown in a list's place, or null.
QPushButton* loadRetryIn(QWidget* box) {
  // The invite section may not exist yet while a wait keeps asking for it, and no box simply means
  // no retry line so far.
  if (box == nullptr) return nullptr;
  for (QPushButton* button : box->findChildren<QPushButton*>()) {
    if (!button->isHidden() && button->text() == texts().tr("chatinfo.load_failed")) return button;
  }
  return nullptr;
}

TEST_F(PanelTest, AFailedListLoadSaysSoWithARetryInsteadOfAnEmptyList) {
  // Describes each list by its request, a role that sees it, the answer that repairs it, the
  // widget holding it and a test for being filled. The last two take the panel as an argument
  // because a new one is built for each failure.
  const struct {
    const char* list;
    const char* request;
    int myRole;
    PeerResponse good;
    std::function<QWidget*(GroupInfoPanel*)> box;
    std::function<bool(GroupInfoPanel*)> filled;
  } lists[] = {
      {"join requests", "GET /v1/groups/12/join-requests", 1,
       ok(R"({"requests":[{"id":"r1","user_id":"8","inviter_id":"0","reason":"","status":0}]})"),
       [](GroupInfoPanel* p) { return p->joinRequestsBox(); },
       [](GroupInfoPanel* p) { return p->manager()->joinRequests().size() == 1; }},
      {"members", "GET /v1/groups/12/members", 0, ok(membersJson(people(3))),
       [](GroupInfoPanel* p) { return p->memberGridLayout()->parentWidget(); },
       [](GroupInfoPanel* p) { return memberCells(p).size() == 3; }},
      {"invite links", "GET /v1/groups/12/invite-links", 1, ok(R"({"links":[{"token":"abcdefghijklmn27"}]})"),
       [](GroupInfoPanel* p) { return static_cast<QWidget*>(p->inviteSection()); },
       [](GroupInfoPanel* p) { return loadRetryIn(static_cast<QWidget*>(p->inviteSection())) == nullptr; }},
  };
  for (const auto& list : lists) {
    // An error from the server and a connection that breaks off must look the same to the user.
    for (const PeerResponse& failed : {failure(1005), dropped()}) {
      script(list.myRole, people(3, list.myRole));
      // Set after script(), so that the failing answer is the one that stands for this list.
      answers[list.request] = failed;
      auto* manager = new GroupManager(*api, QStringLiteral("g_12"), QStringLiteral("1"), nullptr);
      GroupInfoPanel p(manager, texts(), nullptr);
      manager->load();
      ASSERT_TRUE(TestPeer::waitFor([&] { return loadRetryIn(list.box(&p)) != nullptr; })) << list.list;
      for (QLabel* label : list.box(&p)->findChildren<QLabel*>()) {
        if (label->isHidden()) continue;  // an earlier refresh's row, hidden and waiting to be deleted
        // Neither "no requests" nor the bare error text may appear in the list's place: the first
        // would be untrue, and the second offers no way on.
        EXPECT_NE(label->text(), texts().tr("group.join_requests_empty")) << list.list;
        EXPECT_NE(label->text(), texts().errorText(1005)) << list.list;
      }
      // A failed list is reported where the list would be, and the panel's common status line
      // stays empty.
      EXPECT_TRUE(p.statusText().isEmpty()) << list.list;

      // The good answer is put in place before the click, since the click sends the request again
      // at once.
      answers[list.request] = list.good;
      loadRetryIn(list.box(&p))->click();
      ASSERT_TRUE(TestPeer::waitFor([&] { return list.filled(&p); })) << list.list;
      EXPECT_EQ(loadRetryIn(list.box(&p)), nullptr) << list.list;
    }
  }
}

// ---- Edits and settings --------------------------------------------------------------------------

InfoTextDialog* openDialog(GroupInfoPanel* p) {
  for (auto* dialog : p->findChildren<InfoTextDialog*>()) {
    // An accepted dialog can remain a child of the panel until it is deleted, so only a visible
    // one counts as open.
    if (dialog->isVisible()) return dialog;
  }
  return nullptr;
}

TEST_F(PanelTest, EditDialogSendsOnlyRealChanges) {
  script(2, people(2, 2));
  GroupInfoPanel* p = open();
  p->show();

  p->editInfo(QStringLiteral("name"));
  InfoTextDialog* dialog = openDialog(p);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->textValue(), "Team");
  // Trimmed, this equals the current name, so the dialog closes as if accepted but no request is
  // sent.
  dialog->setTextValue(QStringLiteral("  Team "));
  dialog->accept();
  QCoreApplication::processEvents();
  EXPECT_EQ(openDialog(p), nullptr);
  settle();
  EXPECT_TRUE(sent().filter("PATCH").isEmpty());

  p->editInfo(QStringLiteral("name"));
  dialog = openDialog(p);
  ASSERT_NE(dialog, nullptr);
  // The limit is 64 characters and 65 are refused. It does not count bytes: the 64 accepted below
  // take 192 in UTF-8.
  dialog->setTextValue(QString(65, u'\u4e2d'));
  dialog->accept();
  // The dialog stays open and usable, so the typed text is not lost. The reason stands both in the
  // dialog and in the panel's status line.
  EXPECT_EQ(openDialog(p), dialog);
  EXPECT_TRUE(dialog->isEnabled());
  EXPECT_EQ(dialog->labelText(), texts().tr(QStringLiteral("group.name_too_long")));
  EXPECT_EQ(p->statusText(), texts().tr(QStringLiteral("group.name_too_long")));
  settle();
  EXPECT_TRUE(sent().filter("PATCH").isEmpty());

  // One answer is queued: a failure held back for 200 milliseconds, long enough to see the dialog
  // locked. The write after it gets the ordinary answer.
  scripted["PATCH /v1/groups/12"] = {delayed(failure(5001), 200)};
  dialog->setTextValue(QString(64, u'\u4e2d'));
  dialog->accept();
  EXPECT_FALSE(dialog->isEnabled());
  dialog->accept();  // ignored while the write runs
  ASSERT_TRUE(TestPeer::waitFor([dialog] { return dialog->isEnabled(); }));
  EXPECT_EQ(sent().filter("PATCH").size(), 1);
  EXPECT_EQ(dialog->labelText(), texts().errorText(5001));
  EXPECT_TRUE(dialog->isVisible());

  // The text was kept after the failure, so accepting again sends the second request, which
  // succeeds and closes the dialog.
  dialog->accept();
  ASSERT_TRUE(TestPeer::waitFor([p] { return openDialog(p) == nullptr; }));
  EXPECT_EQ(sent().filter("PATCH").size(), 2);
  EXPECT_EQ(p->statusText(), texts().tr(QStringLiteral("group.saved")));
}

TEST_F(PanelTest, FailedSettingWriteRestoresItsSwitch) {
  script(2, people(2, 2));
  GroupInfoPanel* p = open();
  ToggleSwitch* recall = p->settingSwitch(QStringLiteral("allow_recall"));
  ASSERT_TRUE(recall->isChecked());  // on by default
  answers["PUT /v1/groups/12/settings"] = failure(5001);
  // Changing the switch sends the write at once and without a question. The switch shows the new
  // value until the failure arrives and turns it back.
  recall->setChecked(false);
  ASSERT_TRUE(TestPeer::waitFor([p] { return !p->statusText().isEmpty(); }));
  EXPECT_TRUE(recall->isChecked());
  EXPECT_EQ(p->statusText(), texts().errorText(5001));
  EXPECT_EQ(jsonBody(to("/v1/groups/12/settings").first()), (QJsonObject{{"allow_recall", false}}));
  EXPECT_TRUE(questions.isEmpty());
}

TEST_F(PanelTest, DecliningMuteAllPutsTheSwitchBackWithoutRequest) {
  script(1, people(2, 1));
  GroupInfoPanel* p = open();
  ToggleSwitch* muteAll = p->settingSwitch(QStringLiteral("mute_all"));
  answerYes = false;
  muteAll->setChecked(true);
  // The question is asked while the switch changes, so it is already back when setChecked()
  // returns, with no waiting needed.
  EXPECT_FALSE(muteAll->isChecked());
  ASSERT_EQ(questions.size(), 1);
  EXPECT_EQ(questions.first(), texts().tr("group.setting.mute_all") + u'\n' + texts().tr("perm.notify_tip_action"));
  settle();
  EXPECT_TRUE(to("/v1/groups/12/settings").isEmpty());
}

TEST_F(PanelTest, RedrawSendsNothingWhileUserSwitchesPatch) {
  script(2, people(2, 2));
  GroupInfoPanel* p = open();
  QSignalSpy patches(p, &GroupInfoPanel::conversationPatchRequested);
  // Sets both switches from outside, as when the conversation changed elsewhere. Reporting that as
  // a user's change would send the same state back as a patch.
  p->setConversationState(true, true);
  EXPECT_TRUE(p->muteSwitch()->isChecked());
  EXPECT_EQ(patches.size(), 0);
  p->pinSwitch()->setChecked(false);
  ASSERT_EQ(patches.size(), 1);
  EXPECT_EQ(patches.at(0), (QList<QVariant>{"g_12", "pinned", false}));
}

TEST_F(PanelTest, LoadFailureOffersRetryAndEscapeCloses) {
  answers["GET /v1/groups/12"] = failure(5001);
  auto* manager = new GroupManager(*api, QStringLiteral("g_12"), QStringLiteral("1"), nullptr);
  GroupInfoPanel p(manager, texts(), nullptr);
  manager->load();
  ASSERT_TRUE(TestPeer::waitFor([&p] { return !p.statusText().isEmpty(); }));
  EXPECT_EQ(p.statusText(), texts().errorText(5001) + QStringLiteral(" \u00B7 ") + texts().tr("group.load_failed"));
  // The server recovers before the retry is clicked. The status line is the button for it and is
  // cleared at once, before the new answer arrives.
  script(0, people(2));
  p.statusButton()->click();
  EXPECT_TRUE(p.statusText().isEmpty());
  ASSERT_TRUE(TestPeer::waitFor([manager] { return !manager->info().id.isEmpty(); }));

  QSignalSpy closed(&p, &GroupInfoPanel::closeRequested);
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // The key event goes straight to the panel, so the test depends on neither focus nor a shown
  // window.
  QApplication::sendEvent(&p, &escape);
  EXPECT_EQ(closed.size(), 1);
}

TEST_F(PanelTest, PhotoAndNicknameWritesAnswerInTheStatusLine) {
  script(0, people(2));
  GroupInfoPanel* p = open();
  QSignalSpy needed(p, &GroupInfoPanel::avatarVideoNeeded);

  // An empty file id means the upload failed and is reported without a request. The single PATCH
  // counted further down confirms that nothing was sent for it.
  p->setGroupAvatar(QString());
  EXPECT_EQ(p->statusText(), texts().tr(QStringLiteral("moment.upload_failed")));
  answers["PATCH /v1/groups/12"] = failure(4003);
  // The id "0" stands for no picture and is sent as an empty string, which clears the group's
  // photo.
  p->setGroupAvatar(QStringLiteral("0"));
  ASSERT_TRUE(TestPeer::waitFor([p] { return p->statusText() == texts().tr("group.avatar_admin_only"); }));
  QList<PeerRequest> patches;
  for (const PeerRequest& request : to("/v1/groups/12")) {
    if (request.method == "PATCH") patches << request;
  }
  ASSERT_EQ(patches.size(), 1);
  EXPECT_EQ(jsonBody(patches.first()), (QJsonObject{{"avatar_file_id", ""}}));

  answers["PATCH /v1/groups/12"] = failure(6001);
  p->setGroupAvatarVideo(QStringLiteral("77"), QString());
  // The progress text stands as soon as the call returns, and the server's answer replaces it
  // later.
  EXPECT_EQ(p->statusText(), texts().tr(QStringLiteral("avatar_video.processing")));
  ASSERT_TRUE(TestPeer::waitFor([p] { return p->statusText() == texts().tr("avatar_video.too_large"); }));

  p->saveNickname(QString(33, u'x'));
  EXPECT_EQ(p->statusText(), texts().tr(QStringLiteral("group.nickname_too_long")));
  QString emoji;
  // Each of these emoji takes two UTF-16 units, so 32 of them make a QString of size 64. They are
  // accepted while 33 letters are not, which means the limit of 32 counts characters and not
  // units.
  for (int i = 0; i < 32; ++i) emoji += QString::fromUcs4(U"\U0001F600", 1);
  p->saveNickname(emoji);
  ASSERT_TRUE(TestPeer::waitFor([this] { return !to("/v1/groups/12/members/1").isEmpty(); }));
  EXPECT_EQ(jsonBody(to("/v1/groups/12/members/1").first()), (QJsonObject{{"group_nickname", emoji}}));

  answers["GET /v1/groups/12"] = ok(R"({"id":"12","conv_id":"g_12","name":"Team","avatar_video_file_id":"90"})");
  p->manager()->load();
  ASSERT_TRUE(TestPeer::waitFor([&] { return needed.size() == 1; }));
  // Drawing the panel again must not ask for the same video a second time.
  p->refresh();
  EXPECT_EQ(needed.size(), 1);
  EXPECT_EQ(needed.at(0).at(0).toString(), "90");
}

TEST_F(PanelTest, MuteIsRetriedOnceAfterTheClockMovedForward) {
  script(1, people(3, 1));
  GroupInfoPanel* p = open();
  resetServerClockEstimate();
  answers["PATCH /v1/groups/12/members/2"] = failure(1001);
  p->muteFor(QStringLiteral("2"), 3600000, true);
  // Moves the clock estimate after the request was sent and before its answer is handled. The
  // refused end time was computed with the old estimate, which is what makes one more try
  // worthwhile.
  setServerClockOffsetFromEngine(1001);
  ASSERT_TRUE(TestPeer::waitFor([p] { return !p->statusText().isEmpty(); }));
  // The scripted failure answers the second try as well. There must be no third, and the message
  // then names the time as the cause.
  EXPECT_EQ(to("/v1/groups/12/members/2").size(), 2);
  EXPECT_EQ(p->statusText(), texts().tr(QStringLiteral("group.mute_time_past")));
  // The estimate is shared by the whole process, so later tests would otherwise compute with this
  // offset.
  resetServerClockEstimate();
}

TEST(GroupInfoRows, LetterTileHasTheScaledSide) {
  test::qtApp();
  const QIcon icon = letterTileIcon(QStringLiteral("A"), Qt::blue, 1.5);
  const QPixmap pixmap = icon.pixmap(QSize(44, 44), 1.5);
  // A side of 44 at a scale of 1.5 gives 66 device pixels. A tile drawn at 44 and enlarged would
  // look blurred.
  EXPECT_EQ(pixmap.width(), 66);
}

// In an Arabic panel a Latin group name and intro stand under their keys at the right, each still
// reading left to right, not at the far left away from them.
TEST_F(PanelTest, LatinValuesStartAtTheLeadingEdgeOfAnArabicPanel) {
  test::ThemeScope theme(false);
  QGuiApplication::setLayoutDirection(Qt::RightToLeft);
  script(GroupRoleMember, people(3), {}, QStringLiteral("Project Group"));
  GroupInfoPanel* p = open(texts(QStringLiteral("ar")));
  p->show();
  settle();
  // Put back before the first ASSERT, which would leave the test early and keep later tests
  // running from right to left.
  QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  QLabel* name = p->nameLabel();
  ASSERT_EQ(name->text(), QStringLiteral("Project Group"));
  // Measures where the drawn text begins and ends inside the label, since the alignment setting
  // alone does not tell where Qt puts Latin text in a mirrored layout.
  const auto [first, last] = test::inkSpan(*name);
  ASSERT_GE(first, 0);
  // In a label 240 wide the text must reach 234 or further and begin after 80. The second
  // condition rules out a text that touches the right edge only because it fills the label.
  EXPECT_GE(last, name->width() - 6) << "ink " << first << ".." << last << " of " << name->width();
  EXPECT_GT(first, name->width() / 3);
}

}  // namespace
}  // namespace pellumo::desktop::testing
